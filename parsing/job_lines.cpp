#include "parsing/job_lines.h"

namespace subscount {
namespace {

// Empties |text| when it goes out of scope, by an exception too.
struct ClearOnExit {
  std::string& text;
  ~ClearOnExit() { text.clear(); }
};

}  // namespace

JobLines::JobLines(ConsoleWriter& console, Lock& console_lock,
                   const ReportFormat& format, JobEvent job,
                   std::string& encoded, std::string& held)
    : console_(console),
      console_lock_(console_lock),
      format_(format),
      job_(job),
      encoded_(encoded),
      held_(held) {}

JobLines::~JobLines() { held_.clear(); }

void JobLines::HoldBegin() {
  held_.clear();
  try {
    format_.JobBegin(job_, held_);
  } catch (...) {
    held_.clear();
    throw;
  }
}

void JobLines::WriteHeld() {
  if (!held_.empty())
    WriteAndClear(held_);
}

void JobLines::End(std::int64_t records) {
  encoded_.clear();
  const ClearOnExit clear{encoded_};
  format_.JobEnd(job_, records, encoded_);
  WriteEvent();
}

void JobLines::Failure(std::u16string_view message) {
  encoded_.clear();
  const ClearOnExit clear{encoded_};
  format_.JobFailure(job_, message, encoded_);
  WriteEvent();
}

void JobLines::RecordFailure(std::u16string_view message,
                             std::string_view record,
                             const CodePage& record_code_page) {
  encoded_.clear();
  const ClearOnExit clear{encoded_};
  format_.RecordFailure(job_, message, record, record_code_page, encoded_);
  WriteEvent();
}

void JobLines::WriteEvent() {
  if (held_.empty()) {
    if (!encoded_.empty())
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
