/*
 * Sizes the shared long-line and decompressor budgets from one set of limits, kept unchanged after
 * construction, and derives the job cap from those same limits.
 */
#include "parsing/run_environment.h"

#include <algorithm>

#include "platform/file_system.h"

namespace subscount {

RunEnvironment::Limits RunEnvironment::ProcessLimits() {
  constexpr unsigned kReservedDescriptors = 8;
  Limits limits;
  limits.open_files = OpenFilesAvailable(kReservedDescriptors);
  return limits;
}

RunEnvironment::RunEnvironment() : RunEnvironment(Limits{}) {}

RunEnvironment::RunEnvironment(const Limits& limits)
    : limits_(limits),
      long_line_budget_(limits.long_line_bytes),
      decompressor_budget_(limits.decompressor_bytes) {}

// The file bound also caps an explicit request: 3 requested with open_files at 2 gives 2.
unsigned RunEnvironment::MaxJobs(unsigned requested) const {
  return std::min(requested != 0
                      ? requested
                      : TaskPool::DefaultMaxWorkers(limits_.processors),
                  limits_.open_files);
}

}  // namespace subscount
