#include "input/compression.h"

#include "input/decompressor_codec.h"

namespace subscount {
namespace {

using namespace std::string_view_literals;

constexpr CompressionFormat kFormats[] = {
    {"gzip",
     [](std::string_view head) { return head.starts_with("\x1f\x8b"sv); },
     codec::MakeGzipCodec},
    {"zstd",
     [](std::string_view head) {
       return head.starts_with("\x28\xb5\x2f\xfd"sv);
     },
     codec::MakeZstdCodec},
    {"xz",
     [](std::string_view head) {
       return head.starts_with("\xfd\x37\x7a\x58\x5a\x00"sv);
     },
     codec::MakeXzCodec},
    // "BZh" and the block size, a digit 1 to 9.
    {"bzip2",
     [](std::string_view head) {
       return head.size() >= 4 && head.starts_with("BZh"sv) && head[3] >= '1' &&
              head[3] <= '9';
     },
     codec::MakeBzip2Codec},
};

}  // namespace

std::span<const CompressionFormat> CompressionFormats() { return kFormats; }

const CompressionFormat* DetectCompression(std::string_view head) {
  for (const CompressionFormat& format : kFormats) {
    if (format.has_signature(head))
      return &format;
  }
  return nullptr;
}

}  // namespace subscount
