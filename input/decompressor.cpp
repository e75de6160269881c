#include "input/decompressor.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "input/decompressor_codec.h"
#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount {
namespace {

// A value of the category is a format (1 to 4) plus 8 times the index of a
// reason among those seen so far; index 0 is the truncated stream. The
// libraries' reasons are a few fixed texts, so the table stays small.
class ReasonTable {
 public:
  int Intern(const char* reason) {
    LockGuard lock(lock_);
    for (std::size_t i = 0; i < reasons_.size(); ++i) {
      if (std::strcmp(reasons_[i], reason) == 0)
        return static_cast<int>(i) + 1;
    }
    reasons_.push_back(reason);
    return static_cast<int>(reasons_.size());
  }
  std::string At(int index) {
    LockGuard lock(lock_);
    if (index < 1 || static_cast<std::size_t>(index) > reasons_.size())
      return "unknown error";
    return reasons_[static_cast<std::size_t>(index) - 1];
  }

 private:
  Lock lock_;
  std::vector<const char*> reasons_ GUARDED_BY(lock_);
};

ReasonTable& Reasons() {
  static ReasonTable table;
  return table;
}

class DecompressionErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "decompression"; }
  std::string message(int value) const override {
    const auto format = static_cast<Compression>(value % 8);
    const int index = value / 8;
    std::string text(CompressionName(format));
    text.append(": ");
    text.append(index == 0 ? "unexpected end of compressed data"
                           : Reasons().At(index));
    return text;
  }
};

// Reads |size| bytes at most, as few calls as it takes.
std::size_t ReadFully(ReadableFile& file, char* buffer, std::size_t size,
                      std::error_code& error) {
  std::size_t total = 0;
  while (total < size) {
    const std::size_t n = file.Read(buffer + total, size - total, error);
    if (n == 0)
      break;
    total += n;
  }
  return total;
}

// A plain file whose first bytes were read already to look for a
// signature: Read gives them again before the rest.
class PrefixedFile final : public ReadableFile {
 public:
  PrefixedFile(std::unique_ptr<ReadableFile> file, std::string_view head)
      : file_(std::move(file)), head_(head) {}
  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    if (next_ < head_.size()) {
      const std::size_t n = std::min(size, head_.size() - next_);
      std::memcpy(buffer, head_.data() + next_, n);
      next_ += n;
      return n;
    }
    return file_->Read(buffer, size, error);
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    return file_->ReadAt(offset, buffer, size, error);
  }
  std::uint64_t size() const override { return file_->size(); }

 private:
  std::unique_ptr<ReadableFile> file_;
  std::string head_;
  std::size_t next_ = 0;
};

// A file whose every read fails with the error its first read had.
class FailedFile final : public ReadableFile {
 public:
  FailedFile(std::uint64_t size, std::error_code error)
      : size_(size), error_(error) {}
  std::size_t Read(char*, std::size_t, std::error_code& error) override {
    error = error_;
    return 0;
  }
  std::size_t ReadAt(std::uint64_t, char*, std::size_t,
                     std::error_code& error) override {
    error = error_;
    return 0;
  }
  std::uint64_t size() const override { return size_; }

 private:
  std::uint64_t size_;
  std::error_code error_;
};

// The decompressed bytes of a file, read through a codec from an input
// buffer that is refilled from the file.
class DecompressingFile final : public ReadableFile {
 public:
  DecompressingFile(std::unique_ptr<ReadableFile> file, Compression format,
                    std::string_view head, DecompressorSlots* slots)
      : file_(std::move(file)), format_(format), slots_(slots) {
    if (slots_ != nullptr)
      codec_ = slots_->Take(format);
    input_.resize(kInputSize);
    std::memcpy(input_.data(), head.data(), head.size());
    in_ = input_.data();
    in_end_ = in_ + head.size();
    // A kept decompressor was made ready for a new stream when taken.
    if (codec_ == nullptr)
      codec_ = MakeCodec(format, error_);
    if (codec_ == nullptr && !error_)
      error_ = std::error_code(EINVAL, std::system_category());
  }

  static std::unique_ptr<codec::StreamCodec> MakeCodec(Compression format,
                                                       std::error_code& error) {
    switch (format) {
      case Compression::kGzip:
        return codec::MakeGzipCodec(error);
      case Compression::kZstd:
        return codec::MakeZstdCodec(error);
      case Compression::kXz:
        return codec::MakeXzCodec(error);
      case Compression::kBzip2:
        return codec::MakeBzip2Codec(error);
      case Compression::kNone:
        break;
    }
    return nullptr;
  }

  ~DecompressingFile() override {
    input_ = {};
    if (slots_ != nullptr)
      slots_->Give(format_, std::move(codec_));
  }
  DecompressingFile(const DecompressingFile&) = delete;
  DecompressingFile& operator=(const DecompressingFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    if (error_) {
      error = error_;
      return 0;
    }
    char* out = buffer;
    char* const out_end = buffer + size;
    while (out < out_end) {
      if (in_ == in_end_ && !input_ended_ && !Refill()) {
        error = error_;
        return 0;
      }
      const bool at_end = in_ == in_end_;
      if (!in_stream_) {
        if (at_end)
          break;
        if (streams_ > 0 && !codec_->Reset(error_)) {
          error = error_;
          return 0;
        }
        in_stream_ = true;
        ++streams_;
      }
      const char* const in_before = in_;
      char* const out_before = out;
      const codec::StreamCodec::Status status =
          codec_->Step(in_, in_end_, out, out_end, error_);
      if (status == codec::StreamCodec::Status::kFailed) {
        error = error_;
        return 0;
      }
      if (status == codec::StreamCodec::Status::kEnd) {
        in_stream_ = false;
      } else if (in_ == in_before && out == out_before) {
        // No progress with room to write: the codec waits for input that
        // will never come, or it cannot use what it has.
        error_ = at_end ? TruncatedStream(format_)
                        : codec::Failure(format_, "no progress");
        error = error_;
        return 0;
      }
    }
    return static_cast<std::size_t>(out - buffer);
  }

  std::size_t ReadAt(std::uint64_t, char*, std::size_t,
                     std::error_code& error) override {
    error = std::error_code(ESPIPE, std::system_category());
    return 0;
  }

  std::uint64_t size() const override { return file_->size(); }

 private:
  static constexpr std::size_t kInputSize = 128 * 1024;

  // Reads the next input; false after a failed read, whose error is kept.
  bool Refill() {
    std::error_code error;
    const std::size_t n = file_->Read(input_.data(), input_.size(), error);
    if (error) {
      error_ = error;
      return false;
    }
    in_ = input_.data();
    in_end_ = in_ + n;
    if (n == 0)
      input_ended_ = true;
    return true;
  }

  std::unique_ptr<ReadableFile> file_;
  const Compression format_;
  DecompressorSlots* const slots_;
  std::unique_ptr<codec::StreamCodec> codec_;
  std::vector<char> input_;
  const char* in_ = nullptr;
  const char* in_end_ = nullptr;
  bool input_ended_ = false;
  bool in_stream_ = false;
  std::uint64_t streams_ = 0;
  std::error_code error_;  // Once set, every read fails with it.
};

}  // namespace

Compression DetectCompression(std::string_view head) {
  auto starts = [&](std::string_view signature) {
    return head.size() >= signature.size() &&
           head.substr(0, signature.size()) == signature;
  };
  using namespace std::string_view_literals;
  if (starts("\x1f\x8b"sv))
    return Compression::kGzip;
  if (starts("\x28\xb5\x2f\xfd"sv))
    return Compression::kZstd;
  if (starts("\xfd\x37\x7a\x58\x5a\x00"sv))
    return Compression::kXz;
  if (head.size() >= 4 && starts("BZh"sv) && head[3] >= '1' && head[3] <= '9')
    return Compression::kBzip2;
  return Compression::kNone;
}

std::string_view CompressionName(Compression format) {
  switch (format) {
    case Compression::kGzip:
      return "gzip";
    case Compression::kZstd:
      return "zstd";
    case Compression::kXz:
      return "xz";
    case Compression::kBzip2:
      return "bzip2";
    case Compression::kNone:
      break;
  }
  return "plain";
}

const std::error_category& DecompressionCategory() {
  static const DecompressionErrorCategory category;
  return category;
}

std::error_code TruncatedStream(Compression format) {
  return {static_cast<int>(format), DecompressionCategory()};
}

namespace codec {

std::error_code Failure(Compression format, const char* reason) {
  return {static_cast<int>(format) + 8 * Reasons().Intern(reason),
          DecompressionCategory()};
}

}  // namespace codec

std::unique_ptr<ReadableFile> Decompressing(std::unique_ptr<ReadableFile> file,
                                            Compression format,
                                            std::string_view head,
                                            DecompressorSlots* slots) {
  return std::make_unique<DecompressingFile>(std::move(file), format, head,
                                             slots);
}

struct DecompressorSlots::Kept {
  Compression format;
  std::unique_ptr<codec::StreamCodec> codec;
};

DecompressorSlots::DecompressorSlots(unsigned slots)
    : slots_(slots > 0 ? slots : 1) {}

DecompressorSlots::~DecompressorSlots() = default;

std::unique_ptr<codec::StreamCodec> DecompressorSlots::Take(
    Compression format) {
  std::unique_ptr<codec::StreamCodec> codec;
  {
    UniqueLock lock(lock_);
    while (taken_ == slots_) freed_.wait(lock);
    ++taken_;
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->format == format) {
        codec = std::move(it->codec);
        kept_.erase(it);
        break;
      }
    }
  }
  // Ready for a new stream, outside the lock; one that cannot be made so
  // is dropped, and the file makes its own.
  std::error_code error;
  if (codec != nullptr && !codec->Reset(error))
    codec.reset();
  return codec;
}

void DecompressorSlots::Give(Compression format,
                             std::unique_ptr<codec::StreamCodec> codec) {
  std::unique_ptr<codec::StreamCodec> dropped;
  {
    LockGuard lock(lock_);
    --taken_;
    if (codec != nullptr) {
      kept_.push_back({format, std::move(codec)});
      if (kept_.size() > slots_) {
        dropped = std::move(kept_.front().codec);
        kept_.erase(kept_.begin());
      }
    }
  }
  freed_.notify_one();
}

std::unique_ptr<ReadableFile> OpenDecompressed(
    std::unique_ptr<ReadableFile> file, bool& compressed,
    DecompressorSlots* slots) {
  compressed = false;
  char head[kSignatureSize];
  std::error_code error;
  const std::size_t n = ReadFully(*file, head, sizeof head, error);
  if (error)
    return std::make_unique<FailedFile>(file->size(), error);
  const std::string_view bytes(head, n);
  const Compression format = DetectCompression(bytes);
  if (format == Compression::kNone)
    return std::make_unique<PrefixedFile>(std::move(file), bytes);
  compressed = true;
  return Decompressing(std::move(file), format, bytes, slots);
}

}  // namespace subscount
