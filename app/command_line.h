// The command line: subscount [OPTIONS] INPUT_DIR WORK_DIR.
//
// Without options the operands are what the program has always taken: the
// first two name the input and the work directory, a missing one reads as
// empty, further ones are ignored. The options only add to that: help,
// version, a bound on the files counted at once, a quiet run, JSON Lines
// or plain counts (--tsv, --total) in place of the console lines, which
// files are counted (subdirectories, globs) and decompression. The
// options are the rows of kOptionTable (app/option_table.h).
//
// One environment variable belongs to the command line too:
// SUBSCOUNT_SIMD_TARGET names the Highway target that every SIMD kernel of
// the process runs on, in place of the best one the processor has.
#ifndef SUBSCOUNT_APP_COMMAND_LINE_H_
#define SUBSCOUNT_APP_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/option_table.h"
#include "input/file_selection.h"
#include "platform/output_stream.h"

namespace subscount {

/// Exit code of a command line that could not be parsed.
inline constexpr int kUsageErrorExitCode = 2;
/// The environment variable that forces a SIMD target.
inline constexpr char kSimdTargetVariable[] = "SUBSCOUNT_SIMD_TARGET";

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::vector<std::string> operands;
  unsigned jobs = 0;  // At most this many files at once; 0: the pool's own.
  bool quiet = false;
  bool json = false;   // JSON Lines instead of the console lines.
  bool tsv = false;    // RECORDS<TAB>PATH lines instead.
  bool total = false;  // The total alone instead.
  // --progress (true) or --no-progress (false), the last one given; unset:
  // the progress line is drawn when stdout is not a terminal.
  std::optional<bool> progress;
  bool recursive = false;             // -r: subdirectories too.
  bool follow_links = false;          // -L: into symlinked directories.
  std::vector<std::string> globs;     // -g, in order given.
  std::vector<std::string> iglobs;    // --iglob, in order given.
  std::vector<std::string> excludes;  // --exclude, in order given.
  // The globs above, compiled once; -r and -L are not set in it.
  FileSelection selection;
  bool decompress = false;  // -z: compressed files decompressed.
  // --files0-from: the list's path ("-": standard input); empty: none.
  std::string files0_from;
  bool list = false;             // --list: print the selected paths only.
  bool null = false;             // --null: with --list, NUL-terminated and raw.
  std::uint64_t max_record = 0;  // --max-record in bytes; 0: no limit.
  std::string error;  // For kUsageError: what is wrong, without "subscount: ".
};

/// Parses |arguments| (the program name excluded). Help and version take
/// effect where they appear; an error before them wins. The formats that
/// replace the console lines (--json, --tsv, --total) exclude one another.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

/// The --help text and the --version text, each ending with a newline.
/// The version's first line is "subscount X.Y.Z", its second
/// "SIMD target: NAME", the Highway target the kernels dispatch to now,
/// and each line after it "LIBRARY VERSION", a compression library's.
std::string UsageText();
std::string VersionText();

/// The target that |value| of SUBSCOUNT_SIMD_TARGET names: one of Highway's
/// target names ("AVX2", "NEON"; ASCII case ignored), which |built| (a
/// mask of HWY_* bits: the targets compiled in) and |runnable| (those the
/// processor runs) must both include. |target| is 0 and |error| says why
/// (without "subscount: ") when it is refused.
struct SimdTargetChoice {
  std::int64_t target = 0;
  std::string error;
};
SimdTargetChoice ChooseSimdTarget(std::string_view value, std::int64_t built,
                                  std::int64_t runnable);

/// For a run and for --version: |value| is SUBSCOUNT_SIMD_TARGET's
/// (nullptr when unset). Unset or empty, the best target stays; a name
/// this build and processor have is forced on every dispatched kernel of
/// the process; any other value makes |command_line| a usage error. Help
/// and usage errors are left as they are. Call before any thread starts.
void ApplySimdTarget(const char* value, CommandLine& command_line);

/// Prints what a help, version or usage-error command line asks for: help
/// and version on |out| (exit 0, also when its reader closed the pipe; 1
/// with "subscount: write error: REASON" on |err| when |out| fails
/// otherwise), an error as two lines on |err| (exit 2). Must not be called for
/// Action::kRun.
int ReportCommandLine(const CommandLine& command_line, OutputStream& out,
                      OutputStream& err);

}  // namespace subscount

#endif  // SUBSCOUNT_APP_COMMAND_LINE_H_
