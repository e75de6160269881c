#include "app/run_driver.h"

#include <memory>
#include <optional>

#include "platform/paths.h"
#include "report/console_format.h"
#include "report/errors.h"
#include "report/escape.h"
#include "report/messages.h"
#include "report/report_format.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

std::string Parameter(const std::vector<std::string>& parameters,
                      std::size_t i) {
  return i < parameters.size() ? parameters[i] : std::string();
}

// What standard error says after the run: the write error, if the output
// failed for a reason other than a closed pipe, and then, when the run
// failed for a reason of its own and standard output has not told it in
// the format's own words, one line that says what failed and that
// Parse.Cfg was left alone.
void ReportOnStandardError(OutputStream& err, const CodePage& code_page,
                           const RunOutcome& outcome, bool write_failure,
                           std::error_code write_error, bool told) {
  std::u16string text;
  if (write_error && !IsReaderGone(write_error)) {
    text.append(u"subscount: ");
    text.append(
        Format(messages::kWriteError, {ErrorReason(write_error, code_page)}));
    text.push_back(u'\n');
  }
  if (!outcome.ok && !write_failure && !(told && !write_error)) {
    text.append(u"subscount: ");
    if (outcome.failed_for_files) {
      std::u16string failed;
      std::u16string files;
      AppendDecimal(failed, outcome.failed);
      // A directory that could not be listed is one of them, and so one
      // of the M as well.
      AppendDecimal(files, outcome.files + outcome.failed_directories);
      text.append(Format(messages::kFilesFailed, {failed, files}));
    } else {
      text.append(
          Format(messages::kRunFailed, {std::u16string(outcome.failure)}));
    }
    text.push_back(u'\n');
  }
  if (text.empty())
    return;
  std::string bytes;
  code_page.Encode(text, bytes);
  (void)err.Write(bytes);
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
  // The run ended because its output failed, with no failure of its own.
  bool write_failure = false;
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
    outcome.summary_file = coordinator->summary_file();
  } catch (const WriteError& e) {
    failure = e.message();
    write_failure = true;
  } catch (const std::exception& e) {
    failure = MessageOf(e);
  }
  if (!outcome.ok) {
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
      outcome.failed_directories = coordinator->failed_directories();
      outcome.records = coordinator->total();
      outcome.failed_for_files = coordinator->failed_for_files();
    }
  }
  bool told = true;
  try {
    bytes.clear();
    format.RunEnd(outcome, bytes);
    console.WriteEncoded(bytes);
  } catch (const std::exception&) {
    // The last lines could not be made (out of memory, say): standard
    // error says what they would have.
    told = false;
  }
  console.Flush();
  const std::error_code write_error = console.write_error();
  ReportOnStandardError(platform.error_output, platform.system_code_page,
                        outcome, write_failure, write_error,
                        told && format.TellsFailure());
  const bool output_failed = write_error && !IsReaderGone(write_error);
  // Freeing 20,000 small files' jobs and tasks costs milliseconds, after
  // the last byte is out, of a run that is then over.
  if (platform.process_ends)
    (void)coordinator.release();
  return outcome.ok && !output_failed ? 0 : 1;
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
