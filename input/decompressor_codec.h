// StreamCodec: one compressed format's library behind the few calls the
// decompressing file makes. Used by input/decompressor.cpp only.
#ifndef SUBSCOUNT_INPUT_DECOMPRESSOR_CODEC_H_
#define SUBSCOUNT_INPUT_DECOMPRESSOR_CODEC_H_

#include <memory>
#include <string_view>
#include <system_error>

#include "input/decompressor.h"

namespace subscount::codec {

class StreamCodec {
 public:
  enum class Status { kMore, kEnd, kFailed };
  virtual ~StreamCodec() = default;

  /// Decompresses from [in, in_end) into [out, out_end), moving |in| and
  /// |out| past what it took and gave. kEnd: a stream (member, frame)
  /// ended, with all of its bytes given out; kMore: it goes on; kFailed:
  /// |error| says why. Called with no input at the input's end, to flush
  /// what the codec still holds.
  virtual Status Step(const char*& in, const char* in_end, char*& out,
                      char* out_end, std::error_code& error) = 0;
  /// Makes the codec ready for another stream after kEnd.
  virtual bool Reset(std::error_code& error) = 0;
};

/// A decompression error whose message is |reason|, which must be a text
/// that lives as long as the process (a library's fixed text).
std::error_code Failure(Compression format, const char* reason);

/// A new |Codec|, or null when its Init(error) fails.
template <class Codec>
std::unique_ptr<StreamCodec> MakeInitialized(std::error_code& error) {
  auto codec = std::make_unique<Codec>();
  if (!codec->Init(error))
    return nullptr;
  return codec;
}

std::unique_ptr<StreamCodec> MakeGzipCodec(std::error_code& error);
std::unique_ptr<StreamCodec> MakeZstdCodec(std::error_code& error);
std::unique_ptr<StreamCodec> MakeXzCodec(std::error_code& error);
std::unique_ptr<StreamCodec> MakeBzip2Codec(std::error_code& error);

}  // namespace subscount::codec

#endif  // SUBSCOUNT_INPUT_DECOMPRESSOR_CODEC_H_
