// xz streams through liblzma.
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

class XzCodec final : public StreamCodec {
 public:
  ~XzCodec() override { lzma_end(&stream_); }

  bool Init(const char*& reason) {
    // LZMA_CONCATENATED reads stream after stream, as xz(1) does, and
    // reports the end only when told the input has ended.
    const lzma_ret result =
        lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED);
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

}  // namespace

std::unique_ptr<StreamCodec> MakeXzCodec(const char*& reason) {
  return MakeInitialized<XzCodec>(reason);
}

std::string_view LzmaVersion() { return lzma_version_string(); }

}  // namespace subscount::codec
