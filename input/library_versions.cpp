/*
 * Lists the compression libraries by calling each table row's version function when asked and
 * keeping only the leading digits and dots.
 */
#include "input/library_versions.h"

namespace subscount {
namespace {

struct LibraryRow {
  std::string_view name;
  std::string_view (*version)();
};

// The result keeps this order. The ISA-L row is compiled under the same condition as its
// function's declaration.
constexpr LibraryRow kLibraries[] = {
    {"zlib", codec::ZlibVersion},
#if SUBSCOUNT_GZIP_ISAL
    {"isa-l", codec::IsalVersion},
#endif
    {"zstd", codec::ZstdVersion},   {"liblzma", codec::LzmaVersion},
    {"bzip2", codec::Bzip2Version}, {"lz4", codec::Lz4Version},
};

}  // namespace

std::vector<LibraryVersion> CompressionLibraryVersions() {
  std::vector<LibraryVersion> versions;
  for (const LibraryRow& row : kLibraries) {
    std::string_view version = row.version();
    // bzip2 says "1.0.8, 13-Jul-2019": the number is what is named.
    version = version.substr(0, version.find_first_not_of("0123456789."));
    versions.push_back({row.name, version});
  }
  return versions;
}

}  // namespace subscount
