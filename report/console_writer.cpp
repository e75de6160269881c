#include "report/console_writer.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace subscount {

ConsoleWriter::ConsoleWriter(OutputStream& out, const CodePage& code_page,
                             std::size_t buffer_size,
                             std::size_t file_buffer_size)
    : out_(out),
      code_page_(code_page),
      buffer_size_(std::max<std::size_t>(buffer_size, 1)),
      file_buffer_size_(file_buffer_size) {}

void ConsoleWriter::Open() {
  if (open_)
    return;
  open_ = true;
  line_buffered_ = out_.IsTerminal();
  if (!line_buffered_ && file_buffer_size_ > 0 && out_.IsFileOrPipe()) {
    buffer_size_ = file_buffer_size_;
  }
  LockGuard lock(lock_);
  buffer_.reserve(buffer_size_);
}

void ConsoleWriter::EncodeLine(std::u16string_view line, std::string& out) {
  out.clear();
  AppendLine(line, out);
}

void ConsoleWriter::AppendLine(std::u16string_view line, std::string& out) {
  AppendText(line, out);
  AppendLineEnd(out);
}

void ConsoleWriter::AppendText(std::u16string_view text, std::string& out) {
  Open();
  code_page_.Encode(text, out);
}

void ConsoleWriter::WriteLine(std::u16string_view line) {
  Open();
  LockGuard lock(lock_);
  scratch_.clear();
  code_page_.Encode(line, scratch_);
  AppendLineEnd(scratch_);
  AppendLocked(scratch_);
}

void ConsoleWriter::WriteEncoded(std::string_view bytes) {
  Open();
  LockGuard lock(lock_);
  AppendLocked(bytes);
}

void ConsoleWriter::AppendLocked(std::string_view bytes) {
  if (line_buffered_) {
    WriteOut(bytes);
    return;
  }
  // Fill the buffer and write it out each time it is full, so the bytes go
  // out in the same pieces whatever the line lengths are.
  while (!bytes.empty()) {
    const bool was_empty = buffer_.empty();
    std::size_t room = buffer_size_ - buffer_.size();
    std::size_t take = std::min(room, bytes.size());
    buffer_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (buffer_.size() == buffer_size_)
      FlushLocked();
    else if (was_empty && bytes_waiting_)
      bytes_waiting_();
  }
}

void ConsoleWriter::Flush() {
  LockGuard lock(lock_);
  FlushLocked();
}

void ConsoleWriter::FlushFromSignalHandler(void* writer) {
  auto& self = *static_cast<ConsoleWriter*>(writer);
  // Another thread holds the lock for a write at most; this one may hold
  // it too, interrupted, and then it is never let go.
  constexpr int kTries = 1000;
  for (int i = 0; i < kTries; ++i) {
    if (self.lock_.try_lock()) {
      if (!self.buffer_.empty() &&
          self.write_errno_.load(std::memory_order_relaxed) == 0) {
        (void)self.out_.Write(self.buffer_);
      }
      self.lock_.unlock();
      return;
    }
    std::this_thread::yield();
  }
}

void ConsoleWriter::FlushLocked() {
  if (buffer_.empty())
    return;
  WriteOut(buffer_);
  buffer_.clear();
}

void ConsoleWriter::WriteOut(std::string_view bytes) {
  // After a failure nothing is written again: a later line must not repeat
  // bytes that may have been half written, nor follow a gap unseen.
  if (write_errno_.load(std::memory_order_relaxed) != 0)
    return;
  const std::error_code error = progress_ != nullptr
                                    ? progress_->WriteHidden(out_, bytes)
                                    : out_.Write(bytes);
  if (error)
    write_errno_.store(error.value() != 0 ? error.value() : EIO,
                       std::memory_order_release);
}

}  // namespace subscount
