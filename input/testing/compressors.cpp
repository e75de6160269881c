/*
 * Packs and unpacks whole buffers in six formats through zlib, zstd, liblzma, bzip2 and lz4. A
 * constant table ties each format's name to its two functions; Compressed looks a row up by name
 * and aborts if there is none. Packing sizes a string generously, encodes in one go and trims it.
 * Unpacking writes into the caller's fixed span, reports the bytes produced even on failure, and
 * succeeds only when no stream is left unfinished. ZlibStream and GzipMemberWithAllFields make
 * streams outside the table.
 */
#include "input/testing/compressors.h"

#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace subscount::testing {
namespace {

// Deflates all of |plain| through |s|, made ready by deflateInit2 (and a
// header, if any), with |slack| bytes of room beyond deflate's bound for
// the gzip header's fields; ends |s|.
std::string DeflateAll(z_stream& s, std::string_view plain, std::size_t slack) {
  std::string out(deflateBound(&s, plain.size()) + slack, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  // One call is enough, since Z_FINISH asks for the whole stream and the output has room for the
  // worst case.
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string GzipCompress(std::string_view plain, unsigned level) {
  z_stream s{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper. The level wraps into 0 to 9: 13 packs as 3, and 10 as 0, which stores without
  // compressing.
  deflateInit2(&s, static_cast<int>(level % 10), Z_DEFLATED, 16 + MAX_WBITS, 8,
               Z_DEFAULT_STRATEGY);
  return DeflateAll(s, plain, 64);
}

// Decodes member after member, each with a fresh z_stream, until the input is used up; empty input
// succeeds with nothing produced.
bool GzipDecompress(std::string_view packed, std::span<char> out,
                    std::size_t& produced) {
  produced = 0;
  std::size_t consumed = 0;
  while (consumed < packed.size()) {
    // Zero bytes after a member are padding to the end, as gzip(1) reads
    // them.
    if (consumed > 0 && packed[consumed] == '\0')
      return packed.find_first_not_of('\0', consumed) == std::string::npos;
    z_stream s{};
    inflateInit2(&s, 16 + MAX_WBITS);
    s.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + consumed));
    s.avail_in = static_cast<uInt>(packed.size() - consumed);
    s.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    s.avail_out = static_cast<uInt>(out.size() - produced);
    // Z_STREAM_END comes back only once the member's trailer has been checked; a cut-off member or
    // a full |out| gives another code and so false. The totals count this member alone, hence the
    // additions: after members of 30 and 45 packed bytes, |consumed| is 75.
    const int result = inflate(&s, Z_FINISH);
    consumed += s.total_in;
    produced += s.total_out;
    inflateEnd(&s);
    if (result != Z_STREAM_END)
      return false;
  }
  return true;
}

std::string ZstdCompress(std::string_view plain, unsigned level) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  // Levels wrap into 1 to 5, and odd ones add a content checksum: 7 packs at 3 with it, 10 at 1
  // without.
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel,
                         1 + static_cast<int>(level % 5));
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag,
                         static_cast<int>(level & 1));
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  out.resize(ZSTD_compress2(context, out.data(), out.size(), plain.data(),
                            plain.size()));
  ZSTD_freeCCtx(context);
  return out;
}

bool ZstdDecompress(std::string_view packed, std::span<char> out,
                    std::size_t& produced) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ZSTD_inBuffer in{packed.data(), packed.size(), 0};
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  // Zero means a frame is complete and flushed, so starting from 1 makes empty input fail.
  std::size_t result = 1;
  // Whole input at once; the loop only runs again to flush a frame that
  // fills the output.
  while (in.pos < in.size || (result != 0 && o.pos < o.size)) {
    const std::size_t before_in = in.pos, before_out = o.pos;
    result = ZSTD_decompressStream(context, &o, &in);
    // A call that neither reads nor writes has met a truncated frame or a full output; repeating
    // it would not help.
    if (ZSTD_isError(result) || (in.pos == before_in && o.pos == before_out))
      break;
  }
  ZSTD_freeDCtx(context);
  produced = o.pos;
  return !ZSTD_isError(result) && result == 0 && in.pos == in.size;
}

std::string XzCompress(std::string_view plain, unsigned level) {
  std::string out(lzma_stream_buffer_bound(plain.size()), '\0');
  std::size_t pos = 0;
  // Even levels use preset 0 with no integrity check, odd ones preset 1 with CRC32. |pos| moves
  // only on success, so a failed encode returns an empty string.
  lzma_easy_buffer_encode(
      level % 2, (level & 1) != 0 ? LZMA_CHECK_CRC32 : LZMA_CHECK_NONE, nullptr,
      reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
      reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size());
  out.resize(pos);
  return out;
}

bool XzDecompress(std::string_view packed, std::span<char> out,
                  std::size_t& produced) {
  produced = 0;
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
    return false;
  s.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
  s.avail_in = packed.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  // With LZMA_CONCATENATED the end is reported only under LZMA_FINISH and after all input is read,
  // so leftover bytes need no test here, unlike in LzmaDecompress.
  const lzma_ret result = lzma_code(&s, LZMA_FINISH);
  produced = s.total_out;
  lzma_end(&s);
  return result == LZMA_STREAM_END;
}

// bzip2 checks every block; the smallest blocks make the most of them.
std::string Bzip2Compress(std::string_view plain, unsigned) {
  // The level is ignored. Room is the input plus 2% and 600 bytes, so 10000 bytes get 10800.
  // |size| goes in as that capacity and comes back as the packed length.
  unsigned size = static_cast<unsigned>(plain.size() + plain.size() / 50 + 600);
  std::string out(size, '\0');
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(plain.data()),
                           static_cast<unsigned>(plain.size()), 1, 0, 0);
  out.resize(size);
  return out;
}

bool Bzip2Decompress(std::string_view packed, std::span<char> out,
                     std::size_t& produced) {
  produced = 0;
  std::size_t consumed = 0;
  while (consumed < packed.size()) {
    bz_stream s{};
    BZ2_bzDecompressInit(&s, 0, 0);
    s.next_in = const_cast<char*>(packed.data() + consumed);
    s.avail_in = static_cast<unsigned>(packed.size() - consumed);
    s.next_out = out.data() + produced;
    s.avail_out = static_cast<unsigned>(out.size() - produced);
    int result = BZ_OK;
    while (result == BZ_OK && s.avail_out > 0 && s.avail_in > 0)
      result = BZ2_bzDecompress(&s);
    // avail_in began as everything after |consumed|, so the difference is what this stream read:
    // of 100 bytes with 40 consumed and 15 left, 45 are added, making 85. |produced| is set rather
    // than added to, as avail_out already left out the earlier output.
    consumed += packed.size() - consumed - s.avail_in;
    produced = out.size() - s.avail_out;
    BZ2_bzDecompressEnd(&s);
    if (result != BZ_STREAM_END)
      return false;
  }
  return true;
}

// An odd level adds the checksum of the content.
std::string Lz4Compress(std::string_view plain, unsigned level) {
  LZ4F_preferences_t preferences{};
  preferences.compressionLevel = static_cast<int>(level % 4);
  preferences.frameInfo.contentChecksumFlag =
      (level & 1) != 0 ? LZ4F_contentChecksumEnabled : LZ4F_noContentChecksum;
  // Small blocks, so that a test's data spans several of them.
  preferences.frameInfo.blockSizeID = LZ4F_max64KB;
  // The bound depends on block size and checksum, so it takes the same preferences as the
  // compression.
  std::string out(LZ4F_compressFrameBound(plain.size(), &preferences), '\0');
  const std::size_t size = LZ4F_compressFrame(
      out.data(), out.size(), plain.data(), plain.size(), &preferences);
  out.resize(LZ4F_isError(size) ? 0 : size);
  return out;
}

bool Lz4Decompress(std::string_view packed, std::span<char> out,
                   std::size_t& produced) {
  produced = 0;
  LZ4F_dctx* context = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)))
    return false;
  std::size_t consumed = 0;
  // LZ4F_decompress returns 0 at the end of a frame and otherwise a hint of the bytes it wants
  // next; starting at 1 makes empty input fail.
  std::size_t hint = 1;
  while (consumed < packed.size()) {
    std::size_t in_size = packed.size() - consumed;
    std::size_t out_size = out.size() - produced;
    hint = LZ4F_decompress(context, out.data() + produced, &out_size,
                           packed.data() + consumed, &in_size, nullptr);
    consumed += in_size;
    produced += out_size;
    if (LZ4F_isError(hint) || (in_size == 0 && out_size == 0))
      break;
  }
  LZ4F_freeDecompressionContext(context);
  return !LZ4F_isError(hint) && hint == 0 && consumed == packed.size();
}

// The legacy format's one stream, as xz --format=lzma writes it: its size
// unknown in the header and marked at the end.
std::string LzmaCompress(std::string_view plain, unsigned level) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, level % 2);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &options) != LZMA_OK)
    return {};
  std::string out(lzma_stream_buffer_bound(plain.size()) + 64, '\0');
  s.next_in = reinterpret_cast<const std::uint8_t*>(plain.data());
  s.avail_in = plain.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  const lzma_ret result = lzma_code(&s, LZMA_FINISH);
  // Too little room or another failure gives an empty string, never a cut-off stream.
  out.resize(result == LZMA_STREAM_END ? s.total_out : 0);
  lzma_end(&s);
  return out;
}

bool LzmaDecompress(std::string_view packed, std::span<char> out,
                    std::size_t& produced) {
  produced = 0;
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK)
    return false;
  s.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
  s.avail_in = packed.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  const lzma_ret result = lzma_code(&s, LZMA_FINISH);
  produced = s.total_out;
  lzma_end(&s);
  // This decoder stops after its single stream, so bytes behind it show up only in avail_in and
  // make the call fail.
  return result == LZMA_STREAM_END && s.avail_in == 0;
}

using namespace std::string_view_literals;

// The sv suffix keeps zero bytes inside the text: gzip's stays 4 bytes long, where a plain C
// string would end after 3.
constexpr Compressor kCompressors[] = {
    {"gzip", "\x1f\x8b\x08\x00"sv, GzipCompress, GzipDecompress},
    {"zstd", "\x28\xb5\x2f\xfd\x00"sv, ZstdCompress, ZstdDecompress},
    {"xz", "\xfd\x37\x7a\x58\x5a\x00\x00\x01"sv, XzCompress, XzDecompress},
    {"bzip2", "BZh9\x31\x41\x59\x26\x53\x59"sv, Bzip2Compress, Bzip2Decompress},
    {"lz4", "\x04\x22\x4d\x18\x64\x40"sv, Lz4Compress, Lz4Decompress},
    {"lzma", "\x5d\x00\x00\x80\x00"sv, LzmaCompress, LzmaDecompress},
};

}  // namespace

std::span<const Compressor> Compressors() { return kCompressors; }

// The match is exact and case-sensitive; an unknown name gives nullptr. The pointer leads into the
// static table, so the caller must not free it.
const Compressor* CompressorOf(std::string_view format) {
  for (const Compressor& compressor : kCompressors) {
    if (compressor.format == format)
      return &compressor;
  }
  return nullptr;
}

std::string Compressed(std::string_view format, std::string_view plain,
                       unsigned level) {
  const Compressor* compressor = CompressorOf(format);
  if (compressor == nullptr) {
    std::fprintf(stderr, "no compressor for the format \"%.*s\"\n",
                 static_cast<int>(format.size()), format.data());
    std::abort();
  }
  return compressor->compress(plain, level);
}

std::string ZlibStream(std::string_view plain) {
  std::string out(compressBound(plain.size()), '\0');
  uLongf size = out.size();
  // compress2 writes zlib's own wrapper, not gzip's, and turns |size| from capacity into length.
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(plain.data()), plain.size(),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

std::string GzipMemberWithAllFields(std::string_view plain) {
  z_stream s{};
  deflateInit2(&s, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  static unsigned char extra[] = "Xy\x04\x00data";
  static char name[] = "records.tsv";
  static char comment[] = "a day of records";
  gz_header header{};
  header.extra = extra;
  header.extra_len = sizeof extra - 1;
  header.name = reinterpret_cast<Bytef*>(name);
  header.comment = reinterpret_cast<Bytef*>(comment);
  header.hcrc = 1;
  // The header can be set only between deflateInit2 and the first deflate. zlib keeps the pointer,
  // so |header| has to live until DeflateAll is done.
  deflateSetHeader(&s, &header);
  return DeflateAll(s, plain, 256);
}

}  // namespace subscount::testing
