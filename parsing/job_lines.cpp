#include "parsing/job_lines.h"

#include "text/wide_text.h"

namespace subscount {
namespace {

// Empties |text| when it goes out of scope, by an exception too.
struct ClearOnExit {
  std::string& text;
  ~ClearOnExit() { text.clear(); }
};

}  // namespace

JobLines::JobLines(ConsoleWriter& console, Lock& console_lock,
                   std::uint32_t number, std::string& encoded,
                   std::string& held)
    : console_(console),
      console_lock_(console_lock),
      number_(number),
      encoded_(encoded),
      held_(held) {}

JobLines::~JobLines() { held_.clear(); }

std::u16string JobLines::Prefix() const {
  std::u16string line = u"#";
  AppendDecimal(line, number_);
  return line;
}

void JobLines::Hold(std::u16string_view line) {
  try {
    console_.EncodeLine(line, held_);
  } catch (...) {
    held_.clear();
    throw;
  }
}

void JobLines::WriteHeld() {
  if (!held_.empty())
    WriteAndClear(held_);
}

void JobLines::Write(std::u16string_view line) {
  console_.EncodeLine(line, encoded_);
  if (held_.empty()) {
    WriteAndClear(encoded_);
    return;
  }
  held_.append(encoded_);
  encoded_.clear();
  WriteAndClear(held_);
}

void JobLines::WriteAndClear(std::string& bytes) {
  const ClearOnExit clear{bytes};
  LockGuard lock(console_lock_);
  WriteLocked(bytes);
}

void JobLines::WriteLocked(std::string_view bytes) {
  console_.WriteEncoded(bytes);
}

}  // namespace subscount
