#include "app/run_driver.h"

#include <memory>
#include <optional>

#include "platform/paths.h"
#include "report/console_format.h"
#include "report/errors.h"
#include "report/escape.h"
#include "report/report_format.h"

namespace subscount {
namespace {

std::string Parameter(const std::vector<std::string>& parameters,
                      std::size_t i) {
  return i < parameters.size() ? parameters[i] : std::string();
}

// When the run failed because the console could not be written, writing
// the failure fails the same way: the failure is then reported once.
void ReportOnStandardError(OutputStream& err, const CodePage& code_page,
                           std::u16string_view failure,
                           std::u16string_view write_error) {
  std::string text = "subscount: ";
  code_page.Encode(failure, text);
  if (write_error != failure) {
    text.append("\nsubscount: cannot write to standard output: ");
    code_page.Encode(write_error, text);
  }
  text.push_back('\n');
  (void)err.Write(text);
}

// The run's warning, if any, where the format puts it: standard output
// (JSON) or standard error (the console lines).
void SayWarning(const Coordinator& coordinator, const ReportFormat& format,
                ConsoleWriter& console, OutputStream& err) {
  if (coordinator.warning().empty())
    return;
  std::string out;
  std::string error_out;
  format.Warning(coordinator.warning(), out, error_out);
  if (!out.empty()) {
    console.WriteEncoded(out);
    console.Flush();
  }
  if (!error_out.empty())
    (void)err.Write(error_out);
}

}  // namespace

int DriveRun(const std::vector<std::string>& parameters,
             const DriverPlatform& platform, const RegionalSettings& settings) {
  ConsoleWriter& console = platform.analysis.console;
  std::optional<ConsoleFormat> console_lines;
  const ReportFormat& format = FormatOrConsoleLines(
      platform.analysis.format, console_lines, console,
      platform.system_code_page, platform.analysis.quiet, settings);
  AnalysisPlatform analysis_platform = platform.analysis;
  analysis_platform.format = &format;

  std::unique_ptr<Coordinator> coordinator;
  std::int64_t start_nanos = 0;
  std::string bytes;
  const auto elapsed_ms = [&] {
    const std::int64_t nanos = platform.clock.MonotonicNanos() - start_nanos;
    return (nanos + 500000) / 1000000;
  };
  RunOutcome outcome;
  std::u16string failure;
  try {
    const LocalTime start_time = platform.clock.Now();
    // The duration comes from the monotonic clock, so a wall clock set
    // while the program runs cannot distort it; the timestamps stay wall
    // clock readings.
    start_nanos = platform.clock.MonotonicNanos();
    format.RunBegin(start_time, bytes);
    console.WriteEncoded(bytes);
    console.Flush();

    // From here on conversions to multibyte text that name no code page
    // use 936.
    const RunCodePages code_pages{platform.system_code_page, Cp936CodePage()};
    // With a list of files, the one parameter is the work directory.
    const bool listed = analysis_platform.listed_files != nullptr;
    const std::string in_path =
        listed ? "" : WithTrailingDelimiter(Parameter(parameters, 0));
    const std::string work_path =
        WithTrailingDelimiter(Parameter(parameters, listed ? 0 : 1));
    coordinator = std::make_unique<Coordinator>(in_path, work_path,
                                                analysis_platform, code_pages);
    coordinator->Execute();
    SayWarning(*coordinator, format, console, platform.error_output);

    outcome.ok = true;
    outcome.files = coordinator->files();
    outcome.records = coordinator->total();
    outcome.elapsed_ms = elapsed_ms();
    outcome.end_time = platform.clock.Now();
    bytes.clear();
    format.RunEnd(outcome, bytes);
    console.WriteEncoded(bytes);
    console.Flush();
    return 0;
  } catch (const std::exception& e) {
    failure = MessageOf(e);
  }
  if (coordinator != nullptr) {
    try {
      SayWarning(*coordinator, format, console, platform.error_output);
    } catch (const std::exception&) {
      // The failure's own report follows; it matters more.
    }
  }
  outcome = RunOutcome{};
  outcome.failure = failure;
  outcome.elapsed_ms = elapsed_ms();
  if (coordinator != nullptr) {
    outcome.files = coordinator->files();
    outcome.failed = coordinator->failed();
    outcome.records = coordinator->total();
    outcome.failed_for_files = coordinator->failed_for_files();
  }
  try {
    bytes.clear();
    format.RunEnd(outcome, bytes);
    console.WriteEncoded(bytes);
    console.Flush();
  } catch (const std::exception& e) {
    ReportOnStandardError(platform.error_output, platform.system_code_page,
                          failure, MessageOf(e));
  }
  return 1;
}

int ListRun(const std::vector<std::string>& parameters,
            const DriverPlatform& platform, OutputStream& out, bool null) {
  const bool listed = platform.analysis.listed_files != nullptr;
  const std::string in_path =
      listed ? "" : WithTrailingDelimiter(Parameter(parameters, 0));
  const std::string work_path =
      WithTrailingDelimiter(Parameter(parameters, listed ? 0 : 1));
  const RunCodePages code_pages{platform.system_code_page, Cp936CodePage()};
  int code = 0;
  std::vector<std::u16string> failures;
  std::vector<std::string> paths;
  try {
    Coordinator coordinator(in_path, work_path, platform.analysis, code_pages);
    paths = coordinator.ListFiles(failures);
  } catch (const std::exception& e) {
    failures.push_back(MessageOf(e));
  }
  std::string bytes;
  constexpr std::size_t kFlushAt = 64 * 1024;
  for (const std::string& path : paths) {
    if (null) {
      bytes.append(path);
      bytes.push_back('\0');
    } else {
      AppendEscaped(path, bytes);
      bytes.push_back('\n');
    }
    if (bytes.size() >= kFlushAt) {
      if (out.Write(bytes))
        return 1;
      bytes.clear();
    }
  }
  if (!bytes.empty() && out.Write(bytes))
    code = 1;
  for (const std::u16string& failure : failures) {
    std::string text = "subscount: ";
    platform.system_code_page.Encode(failure, text);
    text.push_back('\n');
    (void)platform.error_output.Write(text);
    code = 1;
  }
  return code;
}

bool SplitFileList(std::string_view bytes, std::vector<std::string>& paths,
                   std::string& error) {
  std::size_t start = 0;
  std::size_t index = 1;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos)
      end = bytes.size();
    if (end == start) {
      error = "name " + std::to_string(index) + " of the list is empty";
      return false;
    }
    paths.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
    ++index;
  }
  return true;
}

}  // namespace subscount
