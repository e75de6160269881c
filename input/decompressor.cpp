#include "input/decompressor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "input/decompressor_codec.h"
#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount {
namespace {

constexpr const char* kTruncated = "unexpected end of compressed data";

// A value of the category is 1 plus the index of a format and a reason
// among the pairs seen so far. The libraries' reasons are a few fixed
// texts, so the table stays small.
class ReasonTable {
 public:
  int Intern(const CompressionFormat& format, const char* reason) {
    LockGuard lock(lock_);
    for (std::size_t i = 0; i < reasons_.size(); ++i) {
      if (reasons_[i].format == &format &&
          std::strcmp(reasons_[i].reason, reason) == 0)
        return static_cast<int>(i) + 1;
    }
    reasons_.push_back({&format, reason});
    return static_cast<int>(reasons_.size());
  }
  std::string Message(int value) {
    LockGuard lock(lock_);
    if (value < 1 || static_cast<std::size_t>(value) > reasons_.size())
      return "unknown error";
    const Reason& reason = reasons_[static_cast<std::size_t>(value) - 1];
    std::string text(reason.format->name);
    text.append(": ").append(reason.reason);
    return text;
  }

 private:
  struct Reason {
    const CompressionFormat* format;
    const char* reason;
  };
  Lock lock_;
  std::vector<Reason> reasons_ GUARDED_BY(lock_);
};

ReasonTable& Reasons() {
  static ReasonTable table;
  return table;
}

class DecompressionErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "decompression"; }
  std::string message(int value) const override {
    return Reasons().Message(value);
  }
};

// A decompression error of |format| whose message is |reason|, a text that
// lives as long as the process.
std::error_code Failure(const CompressionFormat& format, const char* reason) {
  return {Reasons().Intern(format, reason != nullptr ? reason : "no reason"),
          DecompressionCategory()};
}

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
  DecompressingFile(std::unique_ptr<ReadableFile> file,
                    const CompressionFormat& format, std::string_view head,
                    DecompressorBudget* budget)
      : file_(std::move(file)), format_(format), budget_(budget) {
    if (budget_ != nullptr) {
      room_ = format.window_bytes(head);
      codec_ = budget_->Take(format, room_);
    }
    input_.resize(kInputSize);
    std::memcpy(input_.data(), head.data(), head.size());
    in_ = input_.data();
    in_end_ = in_ + head.size();
    // A kept decompressor was made ready for a new stream when taken.
    if (codec_ == nullptr) {
      const char* reason = "cannot make a decompressor";
      codec_ = format.make_codec(reason);
      if (codec_ == nullptr)
        error_ = Failure(format, reason);
    }
  }

  ~DecompressingFile() override {
    input_ = {};
    if (budget_ != nullptr)
      budget_->Give(format_, room_, std::move(codec_));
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
      const char* reason = nullptr;
      if (!in_stream_) {
        if (at_end)
          break;
        if (streams_ > 0 && format_.one_stream) {
          error = error_ = Failure(format_, "trailing data after the stream");
          return 0;
        }
        if (streams_ > 0 && !codec_->Reset(reason)) {
          error = error_ = Failure(format_, reason);
          return 0;
        }
        in_stream_ = true;
        ++streams_;
        stream_start_ =
            input_start_ + static_cast<std::size_t>(in_ - input_.data());
      }
      const char* const in_before = in_;
      char* const out_before = out;
      const codec::StreamCodec::Status status =
          codec_->Step(in_, in_end_, out, out_end, reason);
      if (status == codec::StreamCodec::Status::kFailed) {
        error = error_ = Failure(format_, Explained(reason));
        return 0;
      }
      if (status == codec::StreamCodec::Status::kEnd) {
        in_stream_ = false;
      } else if (in_ == in_before && out == out_before) {
        // No progress with room to write: the codec waits for input that
        // will never come, or it cannot use what it has. A reason codec
        // may find a fault in the bytes this one waits to see more of.
        error = error_ =
            Failure(format_, at_end ? Explained(kTruncated) : "no progress");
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
  static constexpr std::size_t kReplayOutputSize = 32 * 1024;

  // The reason the format's reason codec gives for the stream that failed
  // with |reason|, read again from its start (ReadAt, on the failure's path
  // only), or the text of a cut stream when that codec reads to the
  // file's end without failing; |reason| when there is no such codec, the
  // file cannot be read again, or that codec ends the stream.
  const char* Explained(const char* reason) {
    if (format_.make_reason_codec == nullptr)
      return reason;
    const char* ignored = nullptr;
    std::unique_ptr<codec::StreamCodec> reference =
        format_.make_reason_codec(ignored);
    // A stream after the first starts as the codec's own did, after a
    // Reset (where zero padding may follow the last).
    if (reference == nullptr || (streams_ > 1 && !reference->Reset(ignored)))
      return reason;
    std::vector<char> input(kInputSize);
    std::vector<char> output(kReplayOutputSize);
    std::uint64_t offset = stream_start_;
    const char* in = nullptr;
    const char* in_end = nullptr;
    bool at_end = false;
    for (;;) {
      if (in == in_end && !at_end) {
        std::error_code error;
        const std::size_t n =
            file_->ReadAt(offset, input.data(), input.size(), error);
        if (error)
          return reason;
        offset += n;
        in = input.data();
        in_end = in + n;
        at_end = n == 0;
      }
      const char* const in_before = in;
      char* out = output.data();
      const char* why = nullptr;
      const codec::StreamCodec::Status status =
          reference->Step(in, in_end, out, output.data() + output.size(), why);
      if (status == codec::StreamCodec::Status::kFailed)
        return why != nullptr ? why : reason;
      if (status == codec::StreamCodec::Status::kEnd)
        return reason;
      // As Read does: no progress at the input's end is a cut stream.
      if (in == in_before && out == output.data())
        return at_end ? kTruncated : reason;
    }
  }

  // Reads the next input; false after a failed read, whose error is kept.
  bool Refill() {
    std::error_code error;
    input_start_ += static_cast<std::size_t>(in_end_ - input_.data());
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
  const CompressionFormat& format_;
  DecompressorBudget* const budget_;
  std::uint64_t room_ = 0;  // Taken from |budget_|.
  std::unique_ptr<codec::StreamCodec> codec_;
  std::vector<char> input_;
  const char* in_ = nullptr;
  const char* in_end_ = nullptr;
  bool input_ended_ = false;
  bool in_stream_ = false;
  std::uint64_t streams_ = 0;
  // Offsets in |file_| (whose head was read from its start): of input_'s
  // first byte, and of the current stream's.
  std::uint64_t input_start_ = 0;
  std::uint64_t stream_start_ = 0;
  std::error_code error_;  // Once set, every read fails with it.
};

}  // namespace

const std::error_category& DecompressionCategory() {
  static const DecompressionErrorCategory category;
  return category;
}

std::error_code TruncatedStream(const CompressionFormat& format) {
  return Failure(format, kTruncated);
}

std::unique_ptr<ReadableFile> Decompressing(std::unique_ptr<ReadableFile> file,
                                            const CompressionFormat& format,
                                            std::string_view head,
                                            DecompressorBudget* budget) {
  return std::make_unique<DecompressingFile>(std::move(file), format, head,
                                             budget);
}

struct DecompressorBudget::Kept {
  const CompressionFormat* format;
  std::uint64_t bytes;
  std::unique_ptr<codec::StreamCodec> codec;
};

DecompressorBudget::DecompressorBudget(std::uint64_t bytes) : bytes_(bytes) {}

DecompressorBudget::~DecompressorBudget() = default;

std::unique_ptr<codec::StreamCodec> DecompressorBudget::Take(
    const CompressionFormat& format, std::uint64_t& bytes) {
  std::unique_ptr<codec::StreamCodec> codec;
  std::vector<std::unique_ptr<codec::StreamCodec>> freed;
  {
    UniqueLock lock(lock_);
    for (;;) {
      // A kept decompressor whose room is enough serves with that room.
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->format == &format && it->bytes >= bytes) {
          bytes = it->bytes;
          codec = std::move(it->codec);
          kept_.erase(it);
          break;
        }
      }
      if (codec != nullptr)
        break;
      // Otherwise the file takes its room when it fits or nothing else is
      // held, freeing kept decompressors for it first, and waits, holding
      // nothing, while neither can be.
      if (held_ == 0 || held_ + bytes <= bytes_) {
        held_ += bytes;
        peak_ = std::max(peak_, held_);
        break;
      }
      if (!kept_.empty()) {
        held_ -= kept_.front().bytes;
        freed.push_back(std::move(kept_.front().codec));
        kept_.erase(kept_.begin());
        continue;
      }
      ++waiting_;
      freed_.wait(lock);
      --waiting_;
    }
  }
  // Their windows are freed, and the decompressor made ready for a new
  // stream, outside the lock; one that cannot be made so is dropped, and
  // the file makes its own.
  freed.clear();
  const char* reason = nullptr;
  if (codec != nullptr && !codec->Reset(reason))
    codec.reset();
  return codec;
}

void DecompressorBudget::Give(const CompressionFormat& format,
                              std::uint64_t bytes,
                              std::unique_ptr<codec::StreamCodec> codec) {
  std::unique_ptr<codec::StreamCodec> dropped;
  {
    LockGuard lock(lock_);
    if (codec != nullptr) {
      kept_.push_back({&format, bytes, std::move(codec)});
      if (kept_.size() > kMaxKept) {
        held_ -= kept_.front().bytes;
        dropped = std::move(kept_.front().codec);
        kept_.erase(kept_.begin());
      }
    } else {
      held_ -= bytes;
    }
  }
  // Every waiter checks whether its room fits now, or a kept decompressor
  // can be freed for it.
  freed_.notify_all();
}

std::uint64_t DecompressorBudget::held() const {
  LockGuard lock(lock_);
  return held_;
}

std::size_t DecompressorBudget::waiting() const {
  LockGuard lock(lock_);
  return waiting_;
}

std::uint64_t DecompressorBudget::peak() const {
  LockGuard lock(lock_);
  return peak_;
}

std::unique_ptr<ReadableFile> OpenDecompressed(
    std::unique_ptr<ReadableFile> file, std::string_view file_name,
    bool& compressed, DecompressorBudget* budget) {
  compressed = false;
  char head[kSignatureSize];
  std::error_code error;
  const std::size_t n = ReadFully(*file, head, sizeof head, error);
  if (error)
    return std::make_unique<FailedFile>(file->size(), error);
  const std::string_view bytes(head, n);
  const CompressionFormat* format = DetectCompression(bytes, file_name);
  if (format == nullptr)
    return std::make_unique<PrefixedFile>(std::move(file), bytes);
  compressed = true;
  return Decompressing(std::move(file), *format, bytes, budget);
}

}  // namespace subscount
