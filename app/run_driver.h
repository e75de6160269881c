// The run driver: reports the start, runs one analysis, reports how long it
// took and when it ended, or prints the failure as the run's last line.
#ifndef SUBSCOUNT_APP_RUN_DRIVER_H_
#define SUBSCOUNT_APP_RUN_DRIVER_H_

#include <string>
#include <string_view>
#include <vector>

#include "analysis/coordinator.h"
#include "platform/clock.h"
#include "platform/output_stream.h"
#include "report/time_format.h"

namespace subscount {

struct DriverPlatform {
  AnalysisPlatform analysis;
  Clock& clock;
  OutputStream& error_output;  // For the last-resort report.
  /// The locale's codeset, fixed for the process.
  const CodePage& system_code_page;
  /// The process ends as soon as DriveRun returns: what the run made (its
  /// jobs and their tasks, one of each a file) is left to go with the
  /// process instead of being freed one by one.
  bool process_ends = false;
};

/// Runs the program with its parameters (the program name excluded; missing
/// ones read as empty). Returns the exit code: 0 after a successful run, 1
/// after a failure, also when the failure could not be printed (it is then
/// reported on |error_output|). A quiet run (|platform.analysis.quiet|)
/// prints only failure lines.
int DriveRun(const std::vector<std::string>& parameters,
             const DriverPlatform& platform, const RegionalSettings& settings);

/// --list: prints on |out| the paths that a run of |parameters| would
/// count, one a line escaped as AppendEscaped does, or with |null| each
/// raw and ended by NUL; counts and writes nothing. A directory that cannot
/// be listed is said on |platform.error_output| ("subscount: ..."), and
/// makes the exit code 1, as does a failed write; otherwise 0.
int ListRun(const std::vector<std::string>& parameters,
            const DriverPlatform& platform, OutputStream& out, bool null);

/// The paths of a --files0-from list: |bytes| split at NUL, a final NUL
/// optional. False, with |error| saying why, when a name is empty.
bool SplitFileList(std::string_view bytes, std::vector<std::string>& paths,
                   std::string& error);

}  // namespace subscount

#endif  // SUBSCOUNT_APP_RUN_DRIVER_H_
