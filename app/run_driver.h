// The run driver: reports the start, runs one analysis, reports how long it
// took and when it ended, or prints the failure as the run's last line.
#ifndef SUBSCOUNT_APP_RUN_DRIVER_H_
#define SUBSCOUNT_APP_RUN_DRIVER_H_

#include <string>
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
};

/// Runs the program with its parameters (the program name excluded; missing
/// ones read as empty). Returns the exit code: 0 after a successful run, 1
/// after a failure, also when the failure could not be printed (it is then
/// reported on |error_output|). A quiet run (|platform.analysis.quiet|)
/// prints only failure lines.
int DriveRun(const std::vector<std::string>& parameters,
             const DriverPlatform& platform, const RegionalSettings& settings);

}  // namespace subscount

#endif  // SUBSCOUNT_APP_RUN_DRIVER_H_
