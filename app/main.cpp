// subscount [OPTIONS] INPUT_DIR WORK_DIR: counts the records of every file of
// INPUT_DIR in parallel and writes the total to WORK_DIR/Parse.Cfg.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/internal_query.h"
#include "app/run_driver.h"
#include "parsing/run_environment.h"
#include "platform/allocator.h"
#include "platform/clock.h"
#include "platform/deadline_timer.h"
#include "platform/file_system.h"
#include "platform/locale.h"
#include "platform/output_stream.h"
#include "platform/task_pool.h"
#include "report/console_writer.h"
#include "report/diagnostic_writer.h"
#include "report/json_format.h"
#include "report/plain_format.h"
#include "report/progress_line.h"
#include "text/codepage.h"

int main(int argc, char** argv) {
  using namespace subscount;
  ReserveStandardDescriptors();
  IgnoreBrokenPipeSignal();
  // The build's and CI's questions about the program itself.
  if (argc == 3 && argv[1] == kInternalQuery) {
    if (const std::optional<std::string> answer = AnswerInternalQuery(argv[2]))
      return StandardOutput().Write(*answer) ? 1 : 0;
  }
  // A command line that asks for help or the version, or a wrong one, is
  // answered before anything else is read or set up; so is a SIMD target
  // that cannot be used.
  CommandLine command_line = ParseCommandLine(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  ApplySimdTarget(std::getenv(kSimdTargetVariable), command_line);
  // A --files0-from list that cannot be read, or that names an empty path,
  // is a command line that cannot be run.
  std::vector<std::string> listed_files;
  if (command_line.action == CommandLine::Action::kRun &&
      !command_line.files0_from.empty()) {
    std::string bytes;
    std::string error;
    const std::string& list = command_line.files0_from;
    if (std::error_code read = ReadWholeStream(list, bytes)) {
      error = "cannot read the file list '" + list +
              "': " + ErrorText(read.value());
    } else if (!SplitFileList(bytes, listed_files, error)) {
      error = "file list '" + list + "': " + error;
    }
    if (!error.empty()) {
      command_line.action = CommandLine::Action::kUsageError;
      command_line.error = error;
    }
  }
  if (command_line.action != CommandLine::Action::kRun)
    return ReportCommandLine(command_line, StandardOutput(), StandardError());
  TuneAllocator();
  const LocaleInfo locale = ReadProcessLocale();
  const CodePage* system = FindEncoding(locale.codeset);
  if (system == nullptr)
    system = &Utf8CodePage();
  const RegionalSettings settings = RegionalSettingsFromLocale(locale, *system);

  // What the run needs beyond its arguments is made here, once, sized by
  // the processors and the descriptors left now, and passed down; the
  // signal handler is in place before any thread starts.
  RunEnvironment environment(RunEnvironment::ProcessLimits());
  environment.termination_cleanup().Install();
  TaskPool pool(environment.limits().processors,
                environment.MaxJobs(command_line.jobs));
  // Console lines are in the locale's codeset, which on Linux is both the
  // terminal's and the system code page. A regular file, a pipe or a socket
  // gets 64 KiB at a time, since there each write is a system call and a
  // copy; a terminal or another device keeps the 128-byte buffer.
  constexpr std::size_t kFileBufferSize = 64 * 1024;
  ConsoleWriter console(StandardOutput(), *system,
                        ConsoleWriter::kDefaultBufferSize, kFileBufferSize);
  // A reader of a pipe or a log sees each line within kOutputLatency of
  // its event, whether or not the buffer fills; SIGTERM, SIGINT and SIGHUP
  // write out what waits before the process ends.
  constexpr std::chrono::milliseconds kOutputLatency{100};
  DeadlineTimer flush_timer(kOutputLatency, [&console] { console.Flush(); });
  console.OnBytesWaiting([&flush_timer] { flush_timer.Arm(); });
  environment.termination_cleanup().FlushOnTermination(
      &ConsoleWriter::FlushFromSignalHandler, &console);
  AnalysisPlatform analysis{RealFileSystem(), pool, console, environment};
  analysis.quiet = command_line.quiet;
  analysis.selection = std::move(command_line.selection);
  analysis.selection.recursive = command_line.recursive;
  analysis.selection.follow_links = command_line.follow_links;
  analysis.decompress = command_line.decompress;
  if (!command_line.files0_from.empty())
    analysis.listed_files = &listed_files;
  analysis.error_output = &StandardError();
  analysis.max_record = command_line.max_record;
  const JsonFormat json(command_line.quiet);
  DiagnosticWriter diagnostics(StandardError());
  const TsvFormat tsv(diagnostics, *system, command_line.quiet);
  const TotalFormat total(diagnostics, *system, command_line.quiet);
  if (command_line.json)
    analysis.format = &json;
  else if (command_line.tsv)
    analysis.format = &tsv;
  else if (command_line.total)
    analysis.format = &total;
  // The progress line is for a person who watches standard error on a
  // terminal: by default only when the console lines go elsewhere, since
  // there they would fill the terminal anyway; never for a quiet run.
  std::optional<ProgressLine> progress;
  if (StandardError().IsTerminal() && !command_line.quiet &&
      command_line.progress.value_or(!StandardOutput().IsTerminal())) {
    progress.emplace(StandardError(), SystemClock());
    analysis.progress = &*progress;
    diagnostics.set_progress(&*progress);
    if (StandardOutput().IsTerminal())
      console.set_progress(&*progress);
  }
  DriverPlatform platform{analysis, SystemClock(), StandardError(), *system};
  platform.process_ends = true;
  const int code = command_line.list
                       ? ListRun(command_line.operands, platform,
                                 StandardOutput(), command_line.null)
                       : DriveRun(command_line.operands, platform, settings);
  // Every job has ended, DriveRun has flushed all output on every path and
  // nothing here writes through stdio, so the process ends at once instead
  // of joining the pool's idle workers, each of whose stack unmaps would
  // interrupt every core that runs the others.
  std::_Exit(code);
}
