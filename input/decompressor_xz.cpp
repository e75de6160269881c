// xz streams, and legacy .lzma files, through liblzma.
#include <lzma.h>

#include <cstdint>

#include "input/decompressor_codec.h"
#include "input/library_versions.h"

namespace subscount::codec {
namespace {

// liblzma has no texts of its own; these say what its documentation says
// each code means.
const char* ReasonOf(lzma_ret result) {
  switch (result) {
    case LZMA_MEM_ERROR:
      return "cannot allocate memory";
    case LZMA_MEMLIMIT_ERROR:
      return "memory usage limit reached";
    case LZMA_FORMAT_ERROR:
      return "file format not recognized";
    case LZMA_OPTIONS_ERROR:
      return "unsupported options";
    case LZMA_DATA_ERROR:
      return "compressed data is corrupt";
    case LZMA_BUF_ERROR:
      return "unexpected end of compressed data";
    default:
      return "internal error";
  }
}

// |kAlone|: the legacy .lzma format (LZMA_Alone); otherwise xz.
template <bool kAlone>
class XzCodec final : public StreamCodec {
 public:
  ~XzCodec() override { lzma_end(&stream_); }

  bool Init(const char*& reason) {
    // LZMA_CONCATENATED reads stream after stream, and the stream padding
    // between and after them, as xz(1) does, and reports the end only when
    // told the input has ended. An .lzma file is one stream.
    const lzma_ret result =
        kAlone ? lzma_alone_decoder(&stream_, UINT64_MAX)
               : lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED);
    if (result != LZMA_OK) {
      reason = ReasonOf(result);
      return false;
    }
    return true;
  }

  Status Step(const char*& in, const char* in_end, char*& out, char* out_end,
              const char*& reason) override {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in);
    stream_.avail_in = static_cast<std::size_t>(in_end - in);
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = static_cast<std::size_t>(out_end - out);
    // No input left is the end of the input: the decoder then checks
    // that the last stream is whole.
    const lzma_ret result =
        lzma_code(&stream_, in == in_end ? LZMA_FINISH : LZMA_RUN);
    in = reinterpret_cast<const char*>(stream_.next_in);
    out = reinterpret_cast<char*>(stream_.next_out);
    if (result == LZMA_STREAM_END)
      return Status::kEnd;
    if (result == LZMA_OK)
      return Status::kMore;
    reason = ReasonOf(result);
    return Status::kFailed;
  }

  bool Reset(const char*& reason) override {
    lzma_end(&stream_);
    stream_ = LZMA_STREAM_INIT;
    return Init(reason);
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// The dictionary size an LZMA2 properties byte states.
std::uint64_t Lzma2Dictionary(unsigned props) {
  if (props >= 40)
    return std::uint64_t{1} << 32;
  return std::uint64_t{2 | (props & 1)} << (props / 2 + 11);
}

// Reads a multibyte integer of the xz format at |at| in |head|; false
// when it does not end within |head|.
bool ReadVarint(std::string_view head, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; at < head.size() && shift < 63; shift += 7) {
    const auto byte = static_cast<unsigned char>(head[at++]);
    value |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80) == 0)
      return true;
  }
  return false;
}

}  // namespace

std::uint64_t XzWindowBytes(std::string_view head) {
  // The first block's header follows the 12 bytes of the stream header:
  // its size, its flags (the filters less one, whether the compressed and
  // the uncompressed size are given), those sizes, then each filter's id,
  // the size of its properties and those; LZMA2 (0x21) states its
  // dictionary in one byte. Without it here, xz -9's 64 MiB.
  std::uint64_t dictionary = 64 << 20;
  std::size_t at = 13;
  if (head.size() > at && head[12] != 0) {
    const auto flags = static_cast<unsigned char>(head[at++]);
    std::uint64_t value = 0;
    bool ok = ((flags & 0x40) == 0 || ReadVarint(head, at, value)) &&
              ((flags & 0x80) == 0 || ReadVarint(head, at, value));
    for (unsigned filter = 0; ok && filter <= (flags & 3u); ++filter) {
      std::uint64_t id = 0;
      std::uint64_t size = 0;
      ok = ReadVarint(head, at, id) && ReadVarint(head, at, size) &&
           at + size <= head.size();
      if (ok && id == 0x21 && size == 1)
        dictionary = Lzma2Dictionary(static_cast<unsigned char>(head[at]));
      at += static_cast<std::size_t>(size);
    }
  }
  return dictionary;
}

std::uint64_t LzmaWindowBytes(std::string_view head) {
  // The header's dictionary size, little endian after the properties.
  std::uint64_t dictionary = 0;
  for (std::size_t i = 4; i >= 1 && i < head.size(); --i)
    dictionary = dictionary << 8 | static_cast<unsigned char>(head[i]);
  return dictionary;
}

std::unique_ptr<StreamCodec> MakeXzCodec(const char*& reason) {
  return MakeInitialized<XzCodec<false>>(reason);
}

std::unique_ptr<StreamCodec> MakeLzmaCodec(const char*& reason) {
  return MakeInitialized<XzCodec<true>>(reason);
}

std::string_view LzmaVersion() { return lzma_version_string(); }

}  // namespace subscount::codec
