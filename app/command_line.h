// The command line: subscount [OPTIONS] INPUT_DIR WORK_DIR.
//
// Without options the operands are what the program has always taken: the
// first two name the input and the work directory, a missing one reads as
// empty, further ones are ignored. The options only add to that: help,
// version, a bound on the files counted at once, a quiet run, JSON Lines
// in place of the console lines, which files are counted (subdirectories,
// globs) and decompression.
#ifndef SUBSCOUNT_APP_COMMAND_LINE_H_
#define SUBSCOUNT_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "platform/output_stream.h"

namespace subscount {

/// Exit code of a command line that could not be parsed.
inline constexpr int kUsageErrorExitCode = 2;
/// The largest --jobs value accepted.
inline constexpr unsigned kMaxJobs = 4096;

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::vector<std::string> operands;
  unsigned jobs = 0;  // At most this many files at once; 0: the pool's own.
  bool quiet = false;
  bool json = false;               // JSON Lines instead of the console lines.
  bool recursive = false;          // -r: subdirectories too.
  bool follow_links = false;       // -L: into symlinked directories.
  std::vector<std::string> globs;  // -g, in order given.
  std::vector<std::string> excludes;  // --exclude, in order given.
  bool decompress = false;            // -z: compressed files decompressed.
  std::string error;  // For kUsageError: what is wrong, without "subscount: ".
};

/// Parses |arguments| (the program name excluded). Help and version take
/// effect where they appear; an error before them wins.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

/// The --help text and the --version line, each ending with a newline.
std::string UsageText();
std::string VersionText();

/// Prints what a help, version or usage-error command line asks for: help
/// and version on |out| (exit 0, or 1 when |out| fails), an error as two
/// lines on |err| (exit 2). Must not be called for Action::kRun.
int ReportCommandLine(const CommandLine& command_line, OutputStream& out,
                      OutputStream& err);

}  // namespace subscount

#endif  // SUBSCOUNT_APP_COMMAND_LINE_H_
