// zstd frames through libzstd's streaming decompression.
#include <zstd.h>

#include "platform/decompressor_codec.h"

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
              std::error_code& error) override {
    ZSTD_inBuffer input{in, static_cast<std::size_t>(in_end - in), 0};
    ZSTD_outBuffer output{out, static_cast<std::size_t>(out_end - out), 0};
    const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
    in += input.pos;
    out += output.pos;
    if (ZSTD_isError(result)) {
      error = Failure(Compression::kZstd, ZSTD_getErrorName(result));
      return Status::kFailed;
    }
    // 0: a frame is decoded and all of it is given out. The context goes
    // on with the next frame by itself.
    return result == 0 ? Status::kEnd : Status::kMore;
  }

  bool Reset(std::error_code&) override { return true; }

 private:
  ZSTD_DCtx* context_;
};

}  // namespace

std::unique_ptr<StreamCodec> MakeZstdCodec(std::error_code& error) {
  auto codec = std::make_unique<ZstdCodec>();
  if (!codec->ready()) {
    error = Failure(Compression::kZstd, "cannot allocate a context");
    return nullptr;
  }
  return codec;
}

}  // namespace subscount::codec
