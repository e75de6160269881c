#include "input/compression.h"

#include <cstdint>

#include "input/decompressor_codec.h"

namespace subscount {
namespace {

using namespace std::string_view_literals;

std::uint8_t Byte(std::string_view head, std::size_t i) {
  return static_cast<std::uint8_t>(head[i]);
}

// gzip (RFC 1952): the magic, the method (8, deflate) and flags whose three
// reserved bits are clear.
bool IsGzip(std::string_view head) {
  return head.size() >= 4 && head.starts_with("\x1f\x8b\x08"sv) &&
         (Byte(head, 3) & 0xe0) == 0;
}

// zstd (RFC 8878): the magic and a frame header descriptor whose reserved
// bit is clear.
bool IsZstd(std::string_view head) {
  return head.size() >= 5 && head.starts_with("\x28\xb5\x2f\xfd"sv) &&
         (Byte(head, 4) & 0x08) == 0;
}

// xz: the magic and the stream flags, a zero byte and a check type of 0
// to 15.
bool IsXz(std::string_view head) {
  return head.size() >= 8 && head.starts_with("\xfd\x37\x7a\x58\x5a\x00"sv) &&
         Byte(head, 6) == 0 && (Byte(head, 7) & 0xf0) == 0;
}

// bzip2: "BZh", the block size (a digit 1 to 9), then the magic of a block
// or of the end of the stream.
bool IsBzip2(std::string_view head) {
  if (head.size() < 10 || !head.starts_with("BZh"sv) || head[3] < '1' ||
      head[3] > '9')
    return false;
  const std::string_view magic = head.substr(4, 6);
  return magic == "\x31\x41\x59\x26\x53\x59"sv ||
         magic == "\x17\x72\x45\x38\x50\x90"sv;
}

// An lz4 frame: the magic, flags of version 01 with the reserved bit
// clear, and a block descriptor of a maximum block size 4 to 7 with the
// reserved bits clear.
bool IsLz4(std::string_view head) {
  if (head.size() < 6 || !head.starts_with("\x04\x22\x4d\x18"sv))
    return false;
  const std::uint8_t flags = Byte(head, 4);
  const std::uint8_t block = Byte(head, 5);
  const unsigned block_size = (block >> 4) & 7;
  return (flags & 0xc2) == 0x40 && (block & 0x8f) == 0 && block_size >= 4;
}

// Legacy .lzma (LZMA_Alone): no signature, only a header: the properties
// byte ((pb * 5 + lp) * 9 + lc, below 225) and the dictionary size, little
// endian, 2^n or 2^n + 2^(n-1), as the xz tools write it.
bool IsLzmaHeader(std::string_view head) {
  if (head.size() < 5 || Byte(head, 0) >= 225)
    return false;
  const std::uint32_t dictionary =
      static_cast<std::uint32_t>(Byte(head, 1)) |
      static_cast<std::uint32_t>(Byte(head, 2)) << 8 |
      static_cast<std::uint32_t>(Byte(head, 3)) << 16 |
      static_cast<std::uint32_t>(Byte(head, 4)) << 24;
  if (dictionary == 0)
    return false;
  // Without its lowest set bit, the value is 0 (2^n) or that bit's double
  // (2^n + 2^(n-1)).
  const std::uint32_t low = dictionary & (~dictionary + 1);
  const std::uint32_t rest = dictionary - low;
  return rest == 0 || rest == low << 1;
}

constexpr CompressionFormat kFormats[] = {
#if SUBSCOUNT_GZIP_ISAL
    {"gzip",
     IsGzip,
     codec::MakeGzipCodec,
     codec::GzipWindowBytes,
     {},
     false,
     codec::MakeZlibGzipCodec},
#else
    {"gzip", IsGzip, codec::MakeGzipCodec, codec::GzipWindowBytes},
#endif
    {"zstd", IsZstd, codec::MakeZstdCodec, codec::ZstdWindowBytes},
    {"xz", IsXz, codec::MakeXzCodec, codec::XzWindowBytes},
    {"bzip2", IsBzip2, codec::MakeBzip2Codec, codec::Bzip2WindowBytes},
    {"lz4", IsLz4, codec::MakeLz4Codec, codec::Lz4WindowBytes},
    {"lzma", IsLzmaHeader, codec::MakeLzmaCodec, codec::LzmaWindowBytes,
     ".lzma", true},
};

static_assert(std::size(kFormats) <= kMaxCompressionFormats);

}  // namespace

std::span<const CompressionFormat> CompressionFormats() { return kFormats; }

const CompressionFormat* DetectCompression(std::string_view head,
                                           std::string_view file_name) {
  for (const CompressionFormat& format : kFormats) {
    if (!format.name_suffix.empty() && !file_name.ends_with(format.name_suffix))
      continue;
    if (format.has_signature(head))
      return &format;
  }
  return nullptr;
}

void CompressedFileTally::Add(const CompressionFormat& format) {
  const auto row = static_cast<std::size_t>(&format - kFormats);
  files_[row].fetch_add(1, std::memory_order_relaxed);
}

std::int64_t CompressedFileTally::files() const {
  std::int64_t total = 0;
  for (const std::atomic<std::int64_t>& files : files_)
    total += files.load(std::memory_order_relaxed);
  return total;
}

std::string CompressedFileTally::FormatNames() const {
  std::string names;
  for (std::size_t row = 0; row < std::size(kFormats); ++row) {
    if (files_[row].load(std::memory_order_relaxed) == 0)
      continue;
    if (!names.empty())
      names.append(", ");
    names.append(kFormats[row].name);
  }
  return names;
}

}  // namespace subscount
