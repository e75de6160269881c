/*
 * Formats each job event into a borrowed string before taking the console lock, then sends it in a
 * single write. HoldBegin() parks the start in held_; End(), Failure() and RecordFailure() go
 * through Emit(), which formats into encoded_, and WriteEvent(), which puts any held start in
 * front.
 */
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

template <typename FormatInto>
void JobLines::Emit(FormatInto format_into) {
  encoded_.clear();
  // Needed when format_into throws: WriteEvent() is then skipped, and half an event would stay in
  // the string. A held start remains held.
  const ClearOnExit clear{encoded_};
  format_into(encoded_);
  WriteEvent();
}

void JobLines::End(std::int64_t records) {
  Emit([&](std::string& out) { format_.JobEnd(job_, records, out); });
}

void JobLines::Failure(std::u16string_view message) {
  Emit([&](std::string& out) { format_.JobFailure(job_, message, out); });
}

void JobLines::RecordFailure(std::u16string_view message,
                             std::string_view record,
                             const CodePage& record_code_page) {
  Emit([&](std::string& out) {
    format_.RecordFailure(job_, message, record, record_code_page, out);
  });
}

void JobLines::WriteEvent() {
  if (held_.empty()) {
    if (!encoded_.empty())
      WriteAndClear(encoded_);
    return;
  }
  // With "S" held and "E" encoded, one write sends "SE"; an empty event still lets "S" out.
  held_.append(encoded_);
  encoded_.clear();
  WriteAndClear(held_);
}

void JobLines::WriteAndClear(std::string& bytes) {
  // Declared before the lock guard, so it is destroyed after it and the clearing happens outside
  // the lock.
  const ClearOnExit clear{bytes};
  LockGuard lock(console_lock_);
  WriteLocked(bytes);
}

void JobLines::WriteLocked(std::string_view bytes) {
  console_.WriteEncoded(bytes);
}

}  // namespace subscount
