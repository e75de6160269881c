// The compressed formats that -z reads, one row each of one table: the
// name its tools write, the test of a file's first bytes (and, for a
// format without a signature, its name), and the factory of its codec. A
// new format is a row of that table (input/compression.cpp), its codec
// (input/decompressor_LIBRARY.cpp, declared in input/decompressor_codec.h)
// and its rows in the tests' compressors (input/testing/compressors.cpp).
// The table is constant.
#ifndef SUBSCOUNT_INPUT_COMPRESSION_H_
#define SUBSCOUNT_INPUT_COMPRESSION_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace subscount {

namespace codec {
class StreamCodec;
}

struct CompressionFormat {
  /// As the format's tools write it ("gzip", "zstd", ...).
  std::string_view name;
  /// Whether |head|, a file's first bytes (kSignatureSize of them, or all
  /// of a shorter file), starts as a stream of the format does: its
  /// signature together with the fixed bytes that follow it, so that a
  /// text file that happens to start with the signature is not taken for
  /// a stream.
  bool (*has_signature)(std::string_view head);
  /// A codec ready for a stream, or null with |reason| set (a text that
  /// lives as long as the process) when the library cannot make one.
  std::unique_ptr<codec::StreamCodec> (*make_codec)(const char*& reason);
  /// The window a codec holds for the stream that starts with |head|, as
  /// its header states it.
  std::uint64_t (*window_bytes)(std::string_view head);
  /// The ending a file's name must have for the format to be taken, for a
  /// format whose header is no signature (legacy .lzma); empty: any name.
  std::string_view name_suffix = {};
  /// Whether a file holds one stream only, so that anything after its end
  /// is a failure; otherwise streams follow each other to the file's end.
  bool one_stream = false;
  /// When set, the codec whose reasons a failure gives: a stream that
  /// |make_codec|'s codec fails is read again from its start through this
  /// one, and its reason is the failure's (gzip through ISA-L, with zlib's
  /// reasons).
  std::unique_ptr<codec::StreamCodec> (*make_reason_codec)(
      const char*& reason) = nullptr;
};

/// The leading bytes that tell a format and its window.
inline constexpr std::size_t kSignatureSize = 32;

/// Every format, each row living as long as the process.
std::span<const CompressionFormat> CompressionFormats();

/// The format whose signature |head| starts with, or null for a plain
/// file; |file_name| (its path or bare name) picks the formats that are
/// known by the name.
const CompressionFormat* DetectCompression(std::string_view head,
                                           std::string_view file_name = {});

/// The most rows the table may have.
inline constexpr std::size_t kMaxCompressionFormats = 8;

/// How many files of a run looked compressed, by format, when they were
/// counted as they are. Thread-safe.
class CompressedFileTally {
 public:
  /// Notes one file that starts as |format|, a row of CompressionFormats(),
  /// does.
  void Add(const CompressionFormat& format);
  std::int64_t files() const;
  /// The formats seen, in the table's order, joined by ", ".
  std::string FormatNames() const;

 private:
  std::array<std::atomic<std::int64_t>, kMaxCompressionFormats> files_{};
};

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_COMPRESSION_H_
