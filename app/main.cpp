// subscount [OPTIONS] INPUT_DIR WORK_DIR: counts the records of every file of
// INPUT_DIR in parallel and writes the total to WORK_DIR/Parse.Cfg.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_driver.h"
#include "platform/allocator.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/locale.h"
#include "platform/output_stream.h"
#include "platform/signals.h"
#include "platform/task_pool.h"
#include "report/console_writer.h"
#include "report/json_format.h"
#include "text/codepage.h"

int main(int argc, char** argv) {
  using namespace subscount;
  IgnoreBrokenPipeSignal();
  // A command line that asks for help or the version, or a wrong one, is
  // answered before anything else is read or set up.
  const CommandLine command_line = ParseCommandLine(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (command_line.action != CommandLine::Action::kRun)
    return ReportCommandLine(command_line, StandardOutput(), StandardError());
  TuneAllocator();
  InstallTerminationCleanup();
  const LocaleInfo locale = ReadProcessLocale();
  const CodePage* system = FindEncoding(locale.codeset);
  if (system == nullptr)
    system = &Utf8CodePage();
  const RegionalSettings settings = RegionalSettingsFromLocale(locale, *system);

  // Each running job holds one input file open, its helpers share it: the
  // pool's maximum must fit the descriptors left, less a reserve for the
  // program's own (the summary file, code-page converters, locale files).
  const unsigned processors = TaskPool::AvailableProcessors();
  constexpr unsigned kReservedDescriptors = 8;
  const unsigned jobs =
      std::min(command_line.jobs != 0 ? command_line.jobs
                                      : TaskPool::DefaultMaxWorkers(processors),
               OpenFilesAvailable(kReservedDescriptors));
  TaskPool pool(processors, jobs);
  // Console lines are in the locale's codeset, which on Linux is both the
  // terminal's and the system code page. A regular file, a pipe or a socket
  // gets 64 KiB at a time, since there each write is a system call and a
  // copy; a terminal or another device keeps the 128-byte buffer.
  constexpr std::size_t kFileBufferSize = 64 * 1024;
  ConsoleWriter console(StandardOutput(), *system,
                        ConsoleWriter::kDefaultBufferSize, kFileBufferSize);
  AnalysisPlatform analysis{RealFileSystem(), pool, console};
  analysis.quiet = command_line.quiet;
  analysis.selection.recursive = command_line.recursive;
  analysis.selection.follow_links = command_line.follow_links;
  analysis.selection.globs = command_line.globs;
  analysis.selection.excludes = command_line.excludes;
  analysis.decompress = command_line.decompress;
  const JsonFormat json(command_line.quiet);
  if (command_line.json)
    analysis.format = &json;
  DriverPlatform platform{analysis, SystemClock(), StandardError(), *system};
  const int code = DriveRun(command_line.operands, platform, settings);
  // Every job has ended, DriveRun has flushed all output on every path and
  // nothing here writes through stdio, so the process ends at once instead
  // of joining the pool's idle workers, each of whose stack unmaps would
  // interrupt every core that runs the others.
  std::_Exit(code);
}
