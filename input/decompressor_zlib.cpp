// gzip members through zlib's inflate.
#include <zlib.h>

#include <climits>
#include <cstring>

#include "input/decompressor_codec.h"
#include "input/library_versions.h"

namespace subscount::codec {
namespace {

// One codec takes a file of several members in turn: Step reports kEnd at the end of a member, and
// Reset then readies the same z_stream for the next.
class GzipCodec final : public StreamCodec {
 public:
  // inflateInit2 reads the allocator fields, and null ones select zlib's own allocation. A null
  // msg lets Fail see that zlib has set no text.
  GzipCodec() { std::memset(&stream_, 0, sizeof stream_); }
  ~GzipCodec() override {
    if (ready_)
      inflateEnd(&stream_);
  }
  // A copy would share zlib's internal state, and both destructors would free it.
  GzipCodec(const GzipCodec&) = delete;
  GzipCodec& operator=(const GzipCodec&) = delete;

  bool Init(const char*& reason) {
    // 16 + 15: a gzip header and trailer, and the largest window.
    const int result = inflateInit2(&stream_, 16 + MAX_WBITS);
    if (result != Z_OK)
      return Fail(result, reason);
    // Set only once inflateInit2 has succeeded, so the destructor ends only a stream that was set
    // up.
    ready_ = true;
    return true;
  }

  Status Step(const char*& in, const char* in_end, char*& out, char* out_end,
              const char*& reason) override {
    // The padding step runs first and can settle the call, in which case inflate is not run.
    if (Status status; padding_.Step(in, in_end, status, reason))
      return status;
    const std::size_t in_size = static_cast<std::size_t>(in_end - in);
    const std::size_t out_size = static_cast<std::size_t>(out_end - out);
    stream_.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(in));  // zlib's API.
    // zlib counts in 32-bit uInt, so a longer span is cut to UINT_MAX. As |in| and |out| advance
    // only by what inflate used, the rest is left for a later call.
    stream_.avail_in =
        static_cast<uInt>(in_size < UINT_MAX ? in_size : UINT_MAX);
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out =
        static_cast<uInt>(out_size < UINT_MAX ? out_size : UINT_MAX);
    const int result = inflate(&stream_, Z_NO_FLUSH);
    in = reinterpret_cast<const char*>(stream_.next_in);
    out = reinterpret_cast<char*>(stream_.next_out);
    if (result == Z_STREAM_END)
      return Status::kEnd;
    // Z_BUF_ERROR only says that no progress was possible; the caller
    // knows whether more input may come.
    if (result == Z_OK || result == Z_BUF_ERROR)
      return Status::kMore;
    Fail(result, reason);
    return Status::kFailed;
  }

  bool Reset(const char*& reason) override {
    padding_.AtMemberStart();
    // Keeps the memory and the window setting from Init, so a new member needs no new allocation.
    const int result = inflateReset(&stream_);
    return result == Z_OK || Fail(result, reason);
  }

 private:
  bool Fail(int result, const char*& reason) {
    // zlib's messages are fixed texts; it sets one for most data errors.
    reason = stream_.msg != nullptr ? stream_.msg : zError(result);
    return false;
  }

  z_stream stream_;
  bool ready_ = false;
  GzipPadding padding_;
};

}  // namespace

std::unique_ptr<StreamCodec> MakeZlibGzipCodec(const char*& reason) {
  return MakeInitialized<GzipCodec>(reason);
}

#if !SUBSCOUNT_GZIP_ISAL
std::unique_ptr<StreamCodec> MakeGzipCodec(const char*& reason) {
  return MakeZlibGzipCodec(reason);
}

std::uint64_t GzipWindowBytes(std::string_view) {
  // Deflate's window.
  return 32 << 10;
}
#endif

std::string_view ZlibVersion() { return zlibVersion(); }

}  // namespace subscount::codec
