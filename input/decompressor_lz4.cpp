// lz4 frames through liblz4's frame API.
#include <lz4.h>
#include <lz4frame.h>

#include "input/decompressor_codec.h"
#include "input/library_versions.h"

namespace subscount::codec {
namespace {

class Lz4Codec final : public StreamCodec {
 public:
  ~Lz4Codec() override {
    if (context_ != nullptr)
      LZ4F_freeDecompressionContext(context_);
  }

  bool Init(const char*& reason) {
    const LZ4F_errorCode_t result =
        LZ4F_createDecompressionContext(&context_, LZ4F_VERSION);
    if (LZ4F_isError(result)) {
      reason = LZ4F_getErrorName(result);
      context_ = nullptr;
      return false;
    }
    return true;
  }

  Status Step(const char*& in, const char* in_end, char*& out, char* out_end,
              const char*& reason) override {
    std::size_t in_size = static_cast<std::size_t>(in_end - in);
    std::size_t out_size = static_cast<std::size_t>(out_end - out);
    const std::size_t result =
        LZ4F_decompress(context_, out, &out_size, in, &in_size, nullptr);
    in += in_size;
    out += out_size;
    if (LZ4F_isError(result)) {
      reason = LZ4F_getErrorName(result);
      return Status::kFailed;
    }
    // 0: the frame is decoded, its checks passed, and all of it given out.
    return result == 0 ? Status::kEnd : Status::kMore;
  }

  bool Reset(const char*&) override {
    LZ4F_resetDecompressionContext(context_);
    return true;
  }

 private:
  LZ4F_dctx* context_ = nullptr;
};

}  // namespace

std::uint64_t Lz4WindowBytes(std::string_view head) {
  // The block descriptor's size code 4 to 7: 64 KiB to 4 MiB. A block and
  // the 64 KiB it may refer back to are held.
  const unsigned code =
      head.size() > 5 ? (static_cast<unsigned char>(head[5]) >> 4) & 7 : 7;
  const std::uint64_t block = std::uint64_t{1}
                              << (8 + 2 * (code < 4 ? 7 : code));
  return block + (64 << 10);
}

std::string_view Lz4Version() { return LZ4_versionString(); }

std::unique_ptr<StreamCodec> MakeLz4Codec(const char*& reason) {
  return MakeInitialized<Lz4Codec>(reason);
}

}  // namespace subscount::codec
