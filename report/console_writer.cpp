#include "report/console_writer.h"

#include <algorithm>

#include "report/errors.h"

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
  EncodeLine(line, scratch_);
  WriteEncoded(scratch_);
}

void ConsoleWriter::WriteEncoded(std::string_view bytes) {
  Open();
  if (line_buffered_) {
    WriteOut(bytes);
    return;
  }
  // Fill the buffer and write it out each time it is full, so the bytes go
  // out in the same pieces whatever the line lengths are.
  while (!bytes.empty()) {
    std::size_t room = buffer_size_ - buffer_.size();
    std::size_t take = std::min(room, bytes.size());
    buffer_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (buffer_.size() == buffer_size_)
      Flush();
  }
}

void ConsoleWriter::Flush() {
  if (buffer_.empty())
    return;
  // What could not be written is dropped: the error reports the loss, and
  // a later line must not repeat bytes that may have been half written.
  std::error_code error = Write(buffer_);
  buffer_.clear();
  if (error)
    throw IoError(error, code_page_);
}

void ConsoleWriter::WriteOut(std::string_view bytes) {
  if (std::error_code error = Write(bytes))
    throw IoError(error, code_page_);
}

std::error_code ConsoleWriter::Write(std::string_view bytes) {
  return progress_ != nullptr ? progress_->WriteHidden(out_, bytes)
                              : out_.Write(bytes);
}

}  // namespace subscount
