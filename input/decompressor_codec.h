// StreamCodec: one compressed format's library behind the few calls the
// decompressing file makes, one input/decompressor_LIBRARY.cpp each. The
// table of formats (input/compression.cpp) names each one's factory.
#ifndef SUBSCOUNT_INPUT_DECOMPRESSOR_CODEC_H_
#define SUBSCOUNT_INPUT_DECOMPRESSOR_CODEC_H_

#include <cstdint>
#include <memory>
#include <string_view>

namespace subscount::codec {

class StreamCodec {
 public:
  enum class Status { kMore, kEnd, kFailed };
  virtual ~StreamCodec() = default;

  /// Decompresses from [in, in_end) into [out, out_end), moving |in| and
  /// |out| past what it took and gave. kEnd: a stream (member, frame)
  /// ended, with all of its bytes given out; kMore: it goes on; kFailed:
  /// |reason| says why. Called with no input at the input's end, to flush
  /// what the codec still holds. A reason is a text that lives as long as
  /// the process (a library's fixed text).
  virtual Status Step(const char*& in, const char* in_end, char*& out,
                      char* out_end, const char*& reason) = 0;
  /// Makes the codec ready for another stream after kEnd; false, with
  /// |reason| set, when it cannot be.
  virtual bool Reset(const char*& reason) = 0;
};

/// The zero bytes that may follow a gzip file's last member, which gzip(1)
/// reads past: padding ends the file, so anything after it is garbage.
/// Each gzip codec holds one and lets it take the input first.
class GzipPadding {
 public:
  /// A member may start at the next byte (not so for a file's first: a
  /// file of padding alone is no gzip file).
  void AtMemberStart() {
    member_start_ = true;
    padding_ = false;
  }
  /// True, with |status| (and |reason|) set, when the step is the
  /// padding's; false when a member's bytes are at |in|.
  bool Step(const char*& in, const char* in_end, StreamCodec::Status& status,
            const char*& reason) {
    if (member_start_ && in != in_end && *in == '\0')
      padding_ = true;
    member_start_ = false;
    if (!padding_)
      return false;
    // Called with no input only at the input's end.
    if (in == in_end) {
      status = StreamCodec::Status::kEnd;
      return true;
    }
    while (in != in_end && *in == '\0') ++in;
    if (in == in_end) {
      status = StreamCodec::Status::kMore;
      return true;
    }
    reason = "trailing garbage after the zero padding";
    status = StreamCodec::Status::kFailed;
    return true;
  }

 private:
  bool member_start_ = false;
  bool padding_ = false;  // Reading zero bytes after the last member.
};

/// A new |Codec|, or null when its Init(reason) fails.
template <class Codec>
std::unique_ptr<StreamCodec> MakeInitialized(const char*& reason) {
  auto codec = std::make_unique<Codec>();
  if (!codec->Init(reason))
    return nullptr;
  return codec;
}

/// The codecs, each ready for a stream, or null with |reason| set when its
/// library cannot make one. gzip's is ISA-L's when the build has ISA-L
/// (SUBSCOUNT_GZIP_ISAL is 1), and otherwise zlib's; both read the same
/// members alike and fail the same members with the same reasons.
std::unique_ptr<StreamCodec> MakeGzipCodec(const char*& reason);
std::unique_ptr<StreamCodec> MakeZlibGzipCodec(const char*& reason);
#if SUBSCOUNT_GZIP_ISAL
std::unique_ptr<StreamCodec> MakeIsalGzipCodec(const char*& reason);
#endif
std::unique_ptr<StreamCodec> MakeZstdCodec(const char*& reason);
std::unique_ptr<StreamCodec> MakeXzCodec(const char*& reason);
std::unique_ptr<StreamCodec> MakeBzip2Codec(const char*& reason);
std::unique_ptr<StreamCodec> MakeLz4Codec(const char*& reason);
std::unique_ptr<StreamCodec> MakeLzmaCodec(const char*& reason);

/// The window a codec holds for the stream that starts with |head| (the
/// file's first bytes, as CompressionFormat::has_signature gets them), as
/// the stream's header states it, or the most its tools write when the
/// header does not say. The codec's buffers beside it are small.
std::uint64_t GzipWindowBytes(std::string_view head);
std::uint64_t ZstdWindowBytes(std::string_view head);
std::uint64_t XzWindowBytes(std::string_view head);
std::uint64_t LzmaWindowBytes(std::string_view head);
std::uint64_t Bzip2WindowBytes(std::string_view head);
std::uint64_t Lz4WindowBytes(std::string_view head);

}  // namespace subscount::codec

#endif  // SUBSCOUNT_INPUT_DECOMPRESSOR_CODEC_H_
