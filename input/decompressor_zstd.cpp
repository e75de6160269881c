// zstd frames through libzstd's streaming decompression.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader and its struct.
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "input/decompressor_codec.h"
#include "input/library_versions.h"

namespace subscount::codec {
namespace {

class ZstdCodec final : public StreamCodec {
 public:
  ZstdCodec() : context_(ZSTD_createDCtx()) {}
  ~ZstdCodec() override { ZSTD_freeDCtx(context_); }
  ZstdCodec(const ZstdCodec&) = delete;
  ZstdCodec& operator=(const ZstdCodec&) = delete;

  bool ready() const { return context_ != nullptr; }

  Status Step(const char*& in, const char* in_end, char*& out, char* out_end,
              const char*& reason) override {
    ZSTD_inBuffer input{in, static_cast<std::size_t>(in_end - in), 0};
    ZSTD_outBuffer output{out, static_cast<std::size_t>(out_end - out), 0};
    const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
    NoteHeader(in, input.pos);
    in += input.pos;
    out += output.pos;
    frame_bytes_ += output.pos;
    if (ZSTD_isError(result)) {
      reason = ZSTD_getErrorName(result);
      return Status::kFailed;
    }
    if (result != 0)
      return Status::kMore;
    // A frame is decoded and all of it is given out; the context goes on
    // with the next frame by itself. Streamed in pieces, the library does
    // not always hold the frame to the content size its header states, so
    // that is checked here.
    ZSTD_frameHeader header{};
    const bool known =
        ZSTD_getFrameHeader(&header, header_, header_size_) == 0 &&
        header.frameType == ZSTD_frame &&
        header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN;
    const bool size_ok = !known || header.frameContentSize == frame_bytes_;
    header_size_ = 0;
    frame_bytes_ = 0;
    if (!size_ok) {
      reason = "frame size differs from its header's content size";
      return Status::kFailed;
    }
    return Status::kEnd;
  }

  bool Reset(const char*&) override {
    ZSTD_DCtx_reset(context_, ZSTD_reset_session_only);
    header_size_ = 0;
    frame_bytes_ = 0;
    return true;
  }

 private:
  // Keeps the first bytes of the frame, where its header is, out of the
  // |consumed| bytes at |in|.
  void NoteHeader(const char* in, std::size_t consumed) {
    const std::size_t n = std::min(consumed, sizeof header_ - header_size_);
    std::memcpy(header_ + header_size_, in, n);
    header_size_ += n;
  }

  ZSTD_DCtx* context_;
  char header_[ZSTD_FRAMEHEADERSIZE_MAX];
  std::size_t header_size_ = 0;
  std::uint64_t frame_bytes_ = 0;  // Given out by the frame so far.
};

}  // namespace

std::uint64_t ZstdWindowBytes(std::string_view head) {
  // A single-segment frame's window is its content. A header that does not
  // parse fails the stream at once; one of a window beyond what the
  // decoder takes (2^27) too.
  ZSTD_frameHeader header{};
  constexpr std::uint64_t kLargest = std::uint64_t{1} << 27;
  if (ZSTD_getFrameHeader(&header, head.data(), head.size()) != 0 ||
      header.frameType != ZSTD_frame)
    return kLargest;
  return std::min<std::uint64_t>(header.windowSize, kLargest);
}

std::unique_ptr<StreamCodec> MakeZstdCodec(const char*& reason) {
  auto codec = std::make_unique<ZstdCodec>();
  if (!codec->ready()) {
    reason = "cannot allocate a context";
    return nullptr;
  }
  return codec;
}

std::string_view ZstdVersion() { return ZSTD_versionString(); }

}  // namespace subscount::codec
