// DiagnosticWriter: the run's messages on standard error ("subscount: ..."),
// each line written whole with one write, one line at a time. Thread-safe:
// jobs report their failures through it from several threads at once.
#ifndef SUBSCOUNT_REPORT_DIAGNOSTIC_WRITER_H_
#define SUBSCOUNT_REPORT_DIAGNOSTIC_WRITER_H_

#include <string>
#include <string_view>

#include "platform/lock.h"
#include "platform/output_stream.h"
#include "platform/thread_annotations.h"
#include "report/progress_line.h"
#include "text/codepage.h"

namespace subscount {

/// Appends the line "subscount: " |kind| |text| LF to |line|, |text|
/// encoded in |code_page|; |kind| is "" or, say, "warning: ".
void AppendDiagnosticLine(std::string_view kind, std::u16string_view text,
                          const CodePage& code_page, std::string& line);

class DiagnosticWriter {
 public:
  /// Borrows |err| for the writer's lifetime.
  explicit DiagnosticWriter(OutputStream& err) : err_(err) {}
  DiagnosticWriter(const DiagnosticWriter&) = delete;
  DiagnosticWriter& operator=(const DiagnosticWriter&) = delete;

  /// Writes |lines|, whole lines ending with LF. A failed write is
  /// dropped: standard error is the last place left to report to.
  void Write(std::string_view lines) EXCLUDES(lock_);

  /// Every write then takes |progress|'s line away first. Set before the
  /// first write; null: none.
  void set_progress(ProgressLine* progress) { progress_ = progress; }

 private:
  OutputStream& err_ GUARDED_BY(lock_);
  Lock lock_;
  ProgressLine* progress_ = nullptr;
};

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_DIAGNOSTIC_WRITER_H_
