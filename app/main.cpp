// subscount INPUT_DIR WORK_DIR: counts the records of every file of INPUT_DIR
// in parallel and writes the total to WORK_DIR/Parse.Cfg.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "platform/allocator.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/locale.h"
#include "platform/output_stream.h"
#include "platform/task_pool.h"
#include "text/codepage.h"
#include "text/console_writer.h"

int main(int argc, char** argv) {
  using namespace subscount;
  TuneAllocator();
  IgnoreBrokenPipeSignal();
  const LocaleInfo locale = ReadProcessLocale();
  const CodePage* system = FindEncoding(locale.codeset);
  if (system == nullptr)
    system = &Utf8CodePage();
  const RegionalSettings settings = RegionalSettingsFromLocale(locale, *system);

  std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
  TaskPool pool;
  // Console lines are in the locale's codeset, which on Linux is both the
  // terminal's and the system code page. A regular file, a pipe or a socket
  // gets 64 KiB at a time, since there each write is a system call and a
  // copy; a terminal or another device keeps the 128-byte buffer.
  constexpr std::size_t kFileBufferSize = 64 * 1024;
  ConsoleWriter console(StandardOutput(), *system,
                        ConsoleWriter::kDefaultBufferSize, kFileBufferSize);
  DriverPlatform platform{{RealFileSystem(), pool, console},
                          SystemClock(),
                          StandardError(),
                          *system};
  const int code = RunDriver(parameters, platform, settings);
  // Every job has ended, RunDriver has flushed all output on every path and
  // nothing here writes through stdio, so the process ends at once instead
  // of joining the pool's idle workers, each of whose stack unmaps would
  // interrupt every core that runs the others.
  std::_Exit(code);
}
