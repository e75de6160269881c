// The tests' side of each compressed format: its own library compresses
// and decompresses whole buffers, apart from the codec under test. One row
// per row of CompressionFormats(), by the format's name.
#ifndef SUBSCOUNT_INPUT_TESTING_COMPRESSORS_H_
#define SUBSCOUNT_INPUT_TESTING_COMPRESSORS_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace subscount::testing {

struct Compressor {
  std::string_view format;  // The CompressionFormat's name.
  /// The first bytes of a stream of the format.
  std::string_view signature;
  /// |plain| as one stream. |level| (any value) picks among the library's
  /// settings; an odd level adds the check of the data where the format
  /// makes it optional, so that a changed byte is found.
  std::string (*compress)(std::string_view plain, unsigned level);
  /// Decompresses all of |packed| at once, stream after stream (and past
  /// the padding the format allows after them), into
  /// |out|, and sets |produced| to the bytes it gave; false when the
  /// library rejects the input, it ends inside a stream, or |out| is too
  /// small for all of it.
  bool (*decompress)(std::string_view packed, std::span<char> out,
                     std::size_t& produced);
};

std::span<const Compressor> Compressors();

/// The row of the format named |format|, or null when there is none.
const Compressor* CompressorOf(std::string_view format);

/// |plain| as one stream of the format named |format| at |level| (odd by
/// default: with the check of the data, so that a changed byte is found).
/// A name without a row is a mistake of the test: it aborts.
std::string Compressed(std::string_view format, std::string_view plain,
                       unsigned level = 1);

/// |plain| as a zlib stream (RFC 1950), which is no gzip member.
std::string ZlibStream(std::string_view plain);

/// |plain| as a gzip member whose header has every optional field: an
/// extra field, a file name, a comment and the header's CRC; its deflate
/// data are those of Compressed("gzip", plain).
std::string GzipMemberWithAllFields(std::string_view plain);

}  // namespace subscount::testing

#endif  // SUBSCOUNT_INPUT_TESTING_COMPRESSORS_H_
