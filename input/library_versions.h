// The compression libraries that -z reads with, as --version names them:
// each library once, by its project's name, with the version of the copy
// the process runs with (which may be newer than the one it was built
// against); ISA-L, which reads gzip when the build has it, says no version
// of its own, so its line is the version it was built against. A new
// library is a row of the table in input/library_versions.cpp and its
// version function beside its codec.
#ifndef SUBSCOUNT_INPUT_LIBRARY_VERSIONS_H_
#define SUBSCOUNT_INPUT_LIBRARY_VERSIONS_H_

#include <string_view>
#include <vector>

namespace subscount {

struct LibraryVersion {
  std::string_view name;     // "zlib", "zstd", ...
  std::string_view version;  // "1.2.13": digits and dots.
};

/// Every compression library, in the order of the formats' table; the
/// texts live as long as the process.
std::vector<LibraryVersion> CompressionLibraryVersions();

namespace codec {
// Each library's own version text, asked of the library; defined beside
// its codec, in input/decompressor_LIBRARY.cpp.
std::string_view ZlibVersion();
#if SUBSCOUNT_GZIP_ISAL
std::string_view IsalVersion();  // The version of the headers built with.
#endif
std::string_view ZstdVersion();
std::string_view LzmaVersion();
std::string_view Bzip2Version();
std::string_view Lz4Version();
}  // namespace codec

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_LIBRARY_VERSIONS_H_
