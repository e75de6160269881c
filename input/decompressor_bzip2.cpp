// bzip2 streams through libbz2.
#include <bzlib.h>

#include <climits>
#include <cstring>

#include "input/decompressor_codec.h"
#include "input/library_versions.h"

namespace subscount::codec {
namespace {

// libbz2's texts belong to a handle API this code does not use; these say
// what its manual says each code means.
const char* ReasonOf(int result) {
  switch (result) {
    case BZ_MEM_ERROR:
      return "cannot allocate memory";
    case BZ_DATA_ERROR:
      return "data integrity (CRC) error in data";
    case BZ_DATA_ERROR_MAGIC:
      return "bad magic number";
    case BZ_PARAM_ERROR:
      return "parameter error";
    default:
      return "internal error";
  }
}

class Bzip2Codec final : public StreamCodec {
 public:
  // The zeroed bzalloc, bzfree and opaque make libbz2 fall back to malloc and free.
  Bzip2Codec() { std::memset(&stream_, 0, sizeof stream_); }
  ~Bzip2Codec() override {
    if (ready_)
      BZ2_bzDecompressEnd(&stream_);
  }
  // libbz2's state keeps a pointer to its bz_stream and rejects calls made through another
  // address, so the codec must stay where it was initialised.
  Bzip2Codec(const Bzip2Codec&) = delete;
  Bzip2Codec& operator=(const Bzip2Codec&) = delete;

  bool Init(const char*& reason) {
    // The second zero turns off libbz2's small mode; Bzip2WindowBytes counts on the four bytes per
    // block byte of the normal one.
    const int result = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (result != BZ_OK) {
      reason = ReasonOf(result);
      return false;
    }
    ready_ = true;
    return true;
  }

  Status Step(const char*& in, const char* in_end, char*& out, char* out_end,
              const char*& reason) override {
    const std::size_t in_size = static_cast<std::size_t>(in_end - in);
    const std::size_t out_size = static_cast<std::size_t>(out_end - out);
    stream_.next_in = const_cast<char*>(in);  // libbz2's API.
    // The counts are unsigned int, so a larger span is cut to UINT_MAX; the rest stays past |in|
    // for the next Step.
    stream_.avail_in =
        static_cast<unsigned>(in_size < UINT_MAX ? in_size : UINT_MAX);
    stream_.next_out = out;
    stream_.avail_out =
        static_cast<unsigned>(out_size < UINT_MAX ? out_size : UINT_MAX);
    const int result = BZ2_bzDecompress(&stream_);
    in = stream_.next_in;
    out = stream_.next_out;
    if (result == BZ_STREAM_END)
      return Status::kEnd;
    // BZ_OK also comes back when nothing moved, so a cut stream shows only as a kMore without
    // progress, which the caller has to notice.
    if (result == BZ_OK)
      return Status::kMore;
    reason = ReasonOf(result);
    return Status::kFailed;
  }

  bool Reset(const char*& reason) override {
    BZ2_bzDecompressEnd(&stream_);
    // Cleared before Init, so that a failed Init leaves the destructor nothing to end.
    ready_ = false;
    std::memset(&stream_, 0, sizeof stream_);
    return Init(reason);
  }

 private:
  bz_stream stream_;
  bool ready_ = false;
};

}  // namespace

std::uint64_t Bzip2WindowBytes(std::string_view head) {
  // Four bytes for each byte of a block of 100k times the level digit.
  const unsigned level =
      head.size() > 3 && head[3] >= '1' && head[3] <= '9' ? head[3] - '0' : 9;
  // "BZh1" gives 400,000 bytes and "BZh9" 3,600,000; a short head or another character counts as
  // level 9, the largest.
  return 4ull * 100000 * level;
}

std::unique_ptr<StreamCodec> MakeBzip2Codec(const char*& reason) {
  return MakeInitialized<Bzip2Codec>(reason);
}

std::string_view Bzip2Version() { return BZ2_bzlibVersion(); }

}  // namespace subscount::codec
