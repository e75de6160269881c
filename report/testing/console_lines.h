// The console's fixed lines as a run writes them, made from the program's
// own texts (report/messages.h), for tests that compare what a run
// printed. UTF-8 unless a code page is given.
#ifndef SUBSCOUNT_REPORT_TESTING_CONSOLE_LINES_H_
#define SUBSCOUNT_REPORT_TESTING_CONSOLE_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/messages.h"
#include "text/codepage.h"

namespace subscount::testing {

/// |text| (one of messages::k*, or pieced from them) in |code_page|.
inline std::string Text(std::u16string_view text,
                        const CodePage& code_page = Utf8CodePage()) {
  std::string out;
  code_page.Encode(text, out);
  return out;
}

/// The start line of a job for |name| after its "#N": ":...[name]...".
inline std::string StartText(std::string_view name,
                             const CodePage& code_page = Utf8CodePage()) {
  return Text(messages::kJobStart, code_page) + std::string(name) +
         Text(messages::kJobStartEnd, code_page);
}

/// The start line of job |n| for |name|, CR LF included.
inline std::string StartLine(int n, std::string_view name) {
  return "#" + std::to_string(n) + StartText(name) + "\r\n";
}

/// The finish line of job |n| after its "#N", up to the count of valid
/// records: ":...N".
inline std::string FinishText(std::int64_t valid) {
  return Text(messages::kJobDone) + std::to_string(valid);
}

/// The finish line of job |n|, CR LF included.
inline std::string FinishLine(int n, std::int64_t valid,
                              std::int64_t errors = 0,
                              std::int64_t ignored = 0) {
  return "#" + std::to_string(n) + FinishText(valid) +
         Text(messages::kJobValid) + std::to_string(errors) +
         Text(messages::kJobErrors) + std::to_string(ignored) +
         Text(messages::kJobIgnored) + "\r\n";
}

/// The two final lines of a run that counted |total|: the total, then
/// the success line.
inline std::string FinalLines(std::int64_t total) {
  return Text(messages::kTotalPrefix) + std::to_string(total) +
         Text(messages::kTotalSuffix) + "\r\n" + Text(messages::kSuccess) +
         "\r\n";
}

/// The duration line's text for |seconds| as the run shows them ("1.23").
inline std::string DurationText(std::string_view seconds) {
  return Text(messages::kDurationPrefix) + std::string(seconds) +
         Text(messages::kDurationSuffix);
}

}  // namespace subscount::testing

#endif  // SUBSCOUNT_REPORT_TESTING_CONSOLE_LINES_H_
