// Differential target: the decompressing reader under the line reader,
// against each library's decompression of the whole input in one piece.
//
// The input chooses the format, whether the rest is used as the compressed
// bytes as it is (after the format's signature) or is compressed here first
// (in one or two streams, then perhaps cut short or with one byte changed),
// the reader's chunk size and the sizes the file hands out on each read.
//
// The reference decompresses all of it at once, stream after stream, and
// counts the lines by the rules alone (a line ends at LF, at CR LF or at a
// lone CR; text after the last break is a line). The reader must fail
// exactly when the reference does, and otherwise give as many lines; it
// may never give a count without a failure where the reference fails.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/decompressor.h"
#include "platform/file_system.h"
#include "text/codepage.h"
#include "text/line_reader.h"

namespace {

using subscount::Compression;
using subscount::fuzz::Show;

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
  std::size_t ReadAt(std::uint64_t, char*, std::size_t,
                     std::error_code& error) override {
    FUZZ_CHECK("read-at", false, "a compressed file was read at an offset");
    error = std::make_error_code(std::errc::invalid_argument);
    return 0;
  }
  std::uint64_t size() const override { return content_.size(); }

 private:
  std::string_view content_;
  std::vector<std::size_t> sizes_;
  std::size_t pos_ = 0;
  std::size_t reads_ = 0;
};

std::string Compress(Compression format, std::string_view plain, int level) {
  std::string out;
  switch (format) {
    case Compression::kGzip: {
      z_stream s{};
      deflateInit2(&s, level % 10, Z_DEFLATED, 16 + MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY);
      out.resize(deflateBound(&s, plain.size()) + 64);
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
      s.avail_in = static_cast<uInt>(plain.size());
      s.next_out = reinterpret_cast<Bytef*>(out.data());
      s.avail_out = static_cast<uInt>(out.size());
      deflate(&s, Z_FINISH);
      out.resize(s.total_out);
      deflateEnd(&s);
      break;
    }
    case Compression::kZstd: {
      ZSTD_CCtx* context = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1 + level % 5);
      ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, level & 1);
      out.resize(ZSTD_compressBound(plain.size()));
      out.resize(ZSTD_compress2(context, out.data(), out.size(), plain.data(),
                                plain.size()));
      ZSTD_freeCCtx(context);
      break;
    }
    case Compression::kXz: {
      out.resize(lzma_stream_buffer_bound(plain.size()));
      std::size_t pos = 0;
      lzma_easy_buffer_encode(
          static_cast<std::uint32_t>(level % 2),
          (level & 1) != 0 ? LZMA_CHECK_CRC32 : LZMA_CHECK_NONE, nullptr,
          reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
          reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size());
      out.resize(pos);
      break;
    }
    case Compression::kBzip2: {
      unsigned size =
          static_cast<unsigned>(plain.size() + plain.size() / 50 + 600);
      out.resize(size);
      BZ2_bzBuffToBuffCompress(out.data(), &size,
                               const_cast<char*>(plain.data()),
                               static_cast<unsigned>(plain.size()), 1, 0, 0);
      out.resize(size);
      break;
    }
    case Compression::kNone:
      out = plain;
      break;
  }
  return out;
}

// The whole of |packed| decompressed at once, stream after stream, into
// |out|; false if the library rejects it or it ends inside a stream.
// |too_big| is set when the output would pass kMaxOutput.
bool Reference(Compression format, const std::string& packed,
               std::string_view& out, bool& too_big) {
  // Made once: filling this much for every input would cost more than
  // the rest of the case.
  static std::vector<char> buffer(kMaxOutput + 1);
  std::size_t produced = 0;
  too_big = false;
  switch (format) {
    case Compression::kGzip: {
      std::size_t consumed = 0;
      while (consumed < packed.size()) {
        z_stream s{};
        inflateInit2(&s, 16 + MAX_WBITS);
        s.next_in = reinterpret_cast<Bytef*>(
            const_cast<char*>(packed.data() + consumed));
        s.avail_in = static_cast<uInt>(packed.size() - consumed);
        s.next_out = reinterpret_cast<Bytef*>(buffer.data() + produced);
        s.avail_out = static_cast<uInt>(buffer.size() - produced);
        const int result = inflate(&s, Z_FINISH);
        consumed += s.total_in;
        produced += s.total_out;
        inflateEnd(&s);
        if (produced > kMaxOutput) {
          too_big = true;
          return false;
        }
        if (result != Z_STREAM_END)
          return false;
      }
      break;
    }
    case Compression::kZstd: {
      ZSTD_DCtx* context = ZSTD_createDCtx();
      ZSTD_inBuffer in{packed.data(), packed.size(), 0};
      ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
      std::size_t result = 1;
      // Whole input at once; the loop only runs again to flush a frame
      // that fills the output.
      while (in.pos < in.size || (result != 0 && o.pos < o.size)) {
        const std::size_t before_in = in.pos, before_out = o.pos;
        result = ZSTD_decompressStream(context, &o, &in);
        if (ZSTD_isError(result) ||
            (in.pos == before_in && o.pos == before_out))
          break;
      }
      ZSTD_freeDCtx(context);
      produced = o.pos;
      if (produced > kMaxOutput) {
        too_big = true;
        return false;
      }
      if (ZSTD_isError(result) || result != 0 || in.pos != in.size)
        return false;
      break;
    }
    case Compression::kXz: {
      lzma_stream s = LZMA_STREAM_INIT;
      if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
        return false;
      s.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
      s.avail_in = packed.size();
      s.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
      s.avail_out = buffer.size();
      const lzma_ret result = lzma_code(&s, LZMA_FINISH);
      produced = s.total_out;
      lzma_end(&s);
      if (produced > kMaxOutput) {
        too_big = true;
        return false;
      }
      if (result != LZMA_STREAM_END)
        return false;
      break;
    }
    case Compression::kBzip2: {
      std::size_t consumed = 0;
      while (consumed < packed.size()) {
        bz_stream s{};
        BZ2_bzDecompressInit(&s, 0, 0);
        s.next_in = const_cast<char*>(packed.data() + consumed);
        s.avail_in = static_cast<unsigned>(packed.size() - consumed);
        s.next_out = buffer.data() + produced;
        s.avail_out = static_cast<unsigned>(buffer.size() - produced);
        int result = BZ_OK;
        while (result == BZ_OK && s.avail_out > 0 && s.avail_in > 0)
          result = BZ2_bzDecompress(&s);
        const std::size_t in_used = packed.size() - consumed - s.avail_in;
        produced = buffer.size() - s.avail_out;
        consumed += in_used;
        BZ2_bzDecompressEnd(&s);
        if (produced > kMaxOutput) {
          too_big = true;
          return false;
        }
        if (result != BZ_STREAM_END)
          return false;
      }
      break;
    }
    case Compression::kNone:
      break;
  }
  out = std::string_view(buffer.data(), produced);
  return true;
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

constexpr std::string_view kSignatures[] = {
    std::string_view("\x1f\x8b", 2), std::string_view("\x28\xb5\x2f\xfd", 4),
    std::string_view("\xfd\x37\x7a\x58\x5a\x00", 6),
    std::string_view("BZh9", 4)};
constexpr Compression kFormats[] = {Compression::kGzip, Compression::kZstd,
                                    Compression::kXz, Compression::kBzip2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  subscount::fuzz::FuzzInput in(data, size);
  const std::size_t which = in.InRange(0, 3);
  const Compression format = kFormats[which];
  const std::size_t mode = in.InRange(0, 3);  // 0 raw, 1 whole, 2 cut, 3 flip
  const bool two_streams = in.Bool();
  const int level = static_cast<int>(in.InRange(0, 255));
  const std::size_t split = in.InRange(0, 65535);
  const std::size_t damage_at = in.InRange(0, 65535);
  const std::size_t chunk = in.InRange(1, 300);
  std::vector<std::size_t> sizes(in.InRange(0, 6));
  for (std::size_t& s : sizes) s = in.InRange(1, 9);
  const std::string rest = in.Rest();

  std::string packed;
  if (mode == 0) {
    packed = std::string(kSignatures[which]) + rest;
  } else {
    if (two_streams) {
      const std::size_t cut = split % (rest.size() + 1);
      packed = Compress(format, std::string_view(rest).substr(0, cut), level) +
               Compress(format, std::string_view(rest).substr(cut), level);
    } else {
      packed = Compress(format, rest, level);
    }
    if (mode == 2 && !packed.empty())
      packed.resize(damage_at % packed.size());
    if (mode == 3 && !packed.empty())
      packed[damage_at % packed.size()] ^=
          static_cast<char>(1 + (level & 0x7f));
  }

  std::string_view plain;
  bool too_big = false;
  const bool compressed_input =
      subscount::DetectCompression(packed) != Compression::kNone;
  const bool ok = compressed_input
                      ? Reference(subscount::DetectCompression(packed), packed,
                                  plain, too_big)
                      : (plain = packed, true);
  if (too_big)
    return 0;

  const subscount::CodePage& code_page = subscount::Utf8CodePage();
  bool compressed = false;
  std::unique_ptr<subscount::ReadableFile> file = subscount::OpenDecompressed(
      std::make_unique<ChoppyFile>(packed, sizes), compressed);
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
  const bool zstd_accepts =
      !ok && !reader.read_failed() &&
      subscount::DetectCompression(packed) == Compression::kZstd;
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
