// The compressed formats that -z reads, one row each of one table: the
// name its tools write, the test of a file's first bytes for its
// signature, and the factory of its codec. A new format is a row of that
// table (input/compression.cpp), its codec (input/decompressor_LIBRARY.cpp,
// declared in input/decompressor_codec.h) and its rows in the tests'
// compressors (input/testing/compressors.cpp). The table is constant.
#ifndef SUBSCOUNT_INPUT_COMPRESSION_H_
#define SUBSCOUNT_INPUT_COMPRESSION_H_

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace subscount {

namespace codec {
class StreamCodec;
}

struct CompressionFormat {
  /// As the format's tools write it ("gzip", "zstd", ...).
  std::string_view name;
  /// Whether |head|, a file's first bytes (kSignatureSize of them, or all
  /// of a shorter file), starts with the format's signature.
  bool (*has_signature)(std::string_view head);
  /// A codec ready for a stream, or null with |reason| set (a text that
  /// lives as long as the process) when the library cannot make one.
  std::unique_ptr<codec::StreamCodec> (*make_codec)(const char*& reason);
};

/// The most leading bytes a signature takes.
inline constexpr std::size_t kSignatureSize = 6;

/// Every format, each row living as long as the process.
std::span<const CompressionFormat> CompressionFormats();

/// The format whose signature |head| starts with, or null for a plain
/// file.
const CompressionFormat* DetectCompression(std::string_view head);

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_COMPRESSION_H_
