// Differential target: the decompressing reader under the line reader,
// against each library's decompression of the whole input in one piece.
//
// The input chooses the format, whether the rest is used as the compressed
// bytes as it is (after the format's signature) or is compressed here first
// (in one or two streams, then perhaps cut short or with one byte changed),
// the reader's chunk size and the sizes the file hands out on each read.
//
// gzip is read through both of its codecs as well (ISA-L's and zlib's, in
// the builds that have ISA-L), which must give the same bytes or both fail
// with the same reason.
//
// The reference decompresses all of it at once, stream after stream, and
// counts the lines by the rules alone (a line ends at LF, at CR LF or at a
// lone CR; text after the last break is a line). The reader must fail
// exactly when the reference does, and otherwise give as many lines; it
// may never give a count without a failure where the reference fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "input/compression.h"
#include "input/decompressor.h"
#include "input/decompressor_codec.h"
#include "input/testing/compressors.h"
#include "platform/file_system.h"
#include "text/codepage.h"
#include "text/line_reader.h"

namespace {

using subscount::CompressionFormat;
using subscount::fuzz::Show;
using subscount::testing::Compressor;

// Decompressed output beyond this is not compared: a few kilobytes of input
// can stand for far more, and the comparison would only take longer.
constexpr std::size_t kMaxOutput = 8 << 20;

class ChoppyFile final : public subscount::ReadableFile {
 public:
  ChoppyFile(std::string_view content, std::vector<std::size_t> sizes)
      : content_(content), sizes_(std::move(sizes)) {}
  std::size_t Read(char* buffer, std::size_t size, std::error_code&) override {
    FUZZ_CHECK("zero-read", size > 0, "a read asked for no bytes");
    std::size_t n = std::min(size, content_.size() - pos_);
    if (!sizes_.empty())
      n = std::min(n, sizes_[reads_++ % sizes_.size()]);
    std::copy_n(content_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }
  // Only to read a failed stream again, for the reason of the codec that
  // gives the format's reasons.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code&) override {
    if (offset >= content_.size())
      return 0;
    const std::size_t n =
        std::min(size, content_.size() - static_cast<std::size_t>(offset));
    std::copy_n(content_.data() + offset, n, buffer);
    return n;
  }
  std::uint64_t size() const override { return content_.size(); }

 private:
  std::string_view content_;
  std::vector<std::size_t> sizes_;
  std::size_t pos_ = 0;
  std::size_t reads_ = 0;
};

// The whole of |packed| decompressed at once by |compressor|'s library,
// stream after stream, into |out|; false if the library rejects it or it
// ends inside a stream. |too_big| is set when the output would pass
// kMaxOutput.
bool Reference(const Compressor& compressor, const std::string& packed,
               std::string_view& out, bool& too_big) {
  // Made once: filling this much for every input would cost more than
  // the rest of the case.
  static std::vector<char> buffer(kMaxOutput + 1);
  std::size_t produced = 0;
  const bool ok = compressor.decompress(packed, buffer, produced);
  too_big = produced > kMaxOutput;
  out = std::string_view(buffer.data(), produced);
  return ok && !too_big;
}

#if SUBSCOUNT_GZIP_ISAL
// Everything |format| gives for |packed|, handed out in |sizes| and read
// |chunk| bytes at a time, up to kMaxOutput; false when a read fails.
bool ReadAll(const CompressionFormat& format, std::string_view packed,
             const std::vector<std::size_t>& sizes, std::size_t chunk,
             std::string& out, std::string& why) {
  std::unique_ptr<subscount::ReadableFile> file = subscount::Decompressing(
      std::make_unique<ChoppyFile>(packed, sizes), format, "");
  std::string buffer(chunk, '\0');
  while (out.size() <= kMaxOutput) {
    std::error_code error;
    const std::size_t n = file->Read(buffer.data(), buffer.size(), error);
    if (error) {
      why = error.message();
      return false;
    }
    if (n == 0)
      break;
    out.append(buffer, 0, n);
  }
  return true;
}

#endif

// gzip through the build's codec (ISA-L's) and through zlib's alone: both
// give the same bytes, or both fail with the same reason.
void CompareGzipCodecs(std::string_view packed,
                       const std::vector<std::size_t>& sizes,
                       std::size_t chunk) {
#if SUBSCOUNT_GZIP_ISAL
  static const CompressionFormat zlib = [] {
    CompressionFormat format = subscount::CompressionFormats()[0];
    format.make_codec = subscount::codec::MakeZlibGzipCodec;
    format.make_reason_codec = nullptr;
    return format;
  }();
  std::string by_zlib, by_isal, zlib_why, isal_why;
  const bool zlib_ok = ReadAll(zlib, packed, sizes, chunk, by_zlib, zlib_why);
  const bool isal_ok = ReadAll(subscount::CompressionFormats()[0], packed,
                               sizes, chunk, by_isal, isal_why);
  const std::string where = " for " + Show(packed.substr(0, 64)) + " (" +
                            std::to_string(packed.size()) + " bytes)";
  FUZZ_CHECK("gzip-codecs", isal_ok == zlib_ok,
             std::string(isal_ok ? "ISA-L read what zlib rejects"
                                 : "ISA-L rejected what zlib reads") +
                 where);
  if (isal_ok && zlib_ok) {
    FUZZ_CHECK("gzip-codecs-bytes", by_isal == by_zlib,
               "ISA-L and zlib gave different bytes" + where);
  }
  if (!isal_ok && !zlib_ok) {
    FUZZ_CHECK("gzip-codecs-reason", isal_why == zlib_why,
               "ISA-L failed with \"" + isal_why + "\", zlib with \"" +
                   zlib_why + "\"" + where);
  }
#else
  (void)packed;
  (void)sizes;
  (void)chunk;
#endif
}

std::size_t ReferenceLineCount(std::string_view data, std::string_view bom) {
  if (!bom.empty() && data.substr(0, bom.size()) == bom)
    data.remove_prefix(bom.size());
  std::size_t lines = 0;
  bool open = false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\n' || data[i] == '\r') {
      ++lines;
      open = false;
      if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
        ++i;
    } else {
      open = true;
    }
  }
  return lines + (open ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  subscount::fuzz::FuzzInput in(data, size);
  const std::span<const Compressor> compressors =
      subscount::testing::Compressors();
  const Compressor& compressor =
      compressors[in.InRange(0, compressors.size() - 1)];
  const std::size_t mode = in.InRange(0, 3);  // 0 raw, 1 whole, 2 cut, 3 flip
  const bool two_streams = in.Bool();
  const unsigned level = static_cast<unsigned>(in.InRange(0, 255));
  const std::size_t split = in.InRange(0, 65535);
  const std::size_t damage_at = in.InRange(0, 65535);
  const std::size_t chunk = in.InRange(1, 300);
  std::vector<std::size_t> sizes(in.InRange(0, 6));
  for (std::size_t& s : sizes) s = in.InRange(1, 9);
  const std::string rest = in.Rest();

  std::string packed;
  if (mode == 0) {
    packed = std::string(compressor.signature) + rest;
  } else {
    if (two_streams) {
      const std::size_t cut = split % (rest.size() + 1);
      packed =
          compressor.compress(std::string_view(rest).substr(0, cut), level) +
          compressor.compress(std::string_view(rest).substr(cut), level);
    } else {
      packed = compressor.compress(rest, level);
    }
    if (mode == 2 && !packed.empty())
      packed.resize(damage_at % packed.size());
    if (mode == 3 && !packed.empty())
      packed[damage_at % packed.size()] ^=
          static_cast<char>(1 + (level & 0x7f));
  }

  std::string_view plain;
  bool too_big = false;
  // A cut or a changed byte may make the signature another format's. The
  // file is named as the chosen format's files must be.
  std::string name = "input";
  for (const CompressionFormat& format : subscount::CompressionFormats()) {
    if (format.name == compressor.format)
      name.append(format.name_suffix);
  }
  const CompressionFormat* detected =
      subscount::DetectCompression(packed, name);
  const bool compressed_input = detected != nullptr;
  const bool ok =
      compressed_input
          ? Reference(*subscount::testing::CompressorOf(detected->name), packed,
                      plain, too_big)
          : (plain = packed, true);
  if (too_big)
    return 0;

  if (compressed_input && detected->name == "gzip")
    CompareGzipCodecs(packed, sizes, chunk);

  const subscount::CodePage& code_page = subscount::Utf8CodePage();
  bool compressed = false;
  std::unique_ptr<subscount::ReadableFile> file = subscount::OpenDecompressed(
      std::make_unique<ChoppyFile>(packed, sizes), name, compressed);
  FUZZ_CHECK("detected", compressed == compressed_input,
             "signature detection differs for " + Show(packed.substr(0, 6)));
  subscount::LongLineBudget budget(subscount::LongLineBudget::kProcessBytes);
  subscount::LineBuffer buffer(chunk, budget);
  subscount::LineReader reader(*file, code_page, buffer);
  std::size_t lines = 0;
  reader.ForEachLine(
      [&](std::string_view, const subscount::LineFacts&) { ++lines; });
  const std::string where = " for " + Show(packed.substr(0, 64)) + " (" +
                            std::to_string(packed.size()) + " bytes, chunk " +
                            std::to_string(chunk) + ")";
  // libzstd's streaming decoder, given a frame in pieces, takes some
  // malformed frames that its decoding in one piece rejects; those have a
  // check of their own (see known_findings.txt).
  const bool zstd_accepts = !ok && !reader.read_failed() && compressed_input &&
                            detected->name == "zstd";
  FUZZ_CHECK("zstd-accepts", !zstd_accepts,
             "the zstd reader took what libzstd rejects in one piece" + where);
  if (zstd_accepts)
    return 0;  // Tolerated as known; the checks below would repeat it.
  FUZZ_CHECK(
      "failure", reader.read_failed() == !ok,
      std::string(ok ? "the reader failed: " + reader.read_error().message()
                     : "the reader did not fail") +
          where);
  if (ok) {
    const std::size_t want = ReferenceLineCount(plain, code_page.bom());
    FUZZ_CHECK("line-count", lines == want,
               std::to_string(lines) + " lines, expected " +
                   std::to_string(want) + where);
  } else {
    FUZZ_CHECK(
        "category",
        reader.read_error().category() == subscount::DecompressionCategory(),
        "the failure is not the decompressor's: " +
            reader.read_error().message() + where);
  }
  return 0;
}
