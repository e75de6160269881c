// CountInRanges: counts a large file in byte ranges, on the job's own
// thread and on helper tasks at the same time.
//
// The file is cut into ranges of a fixed size; whoever claims a range
// counts the lines that start in it. The job counts ranges too and then
// waits only for ranges that were claimed, each by a thread that is
// running, so it never waits for a helper still queued behind other jobs:
// such a helper later finds nothing left and ends at once.
#ifndef SUBSCOUNT_PARSING_RANGE_COUNTER_H_
#define SUBSCOUNT_PARSING_RANGE_COUNTER_H_

#include <cstdint>
#include <string>

#include "parsing/job_environment.h"
#include "parsing/job_lines.h"
#include "platform/file_system.h"

namespace subscount {

/// Counts the records of |file| (named |path| in messages) for the job
/// whose lines are |job_lines|: helpers write the failure lines of their
/// records under the job's number. Throws the first failure of any range
/// once every claimed range is done.
std::int64_t CountInRanges(JobEnvironment& env, ReadableFile& file,
                           const std::string& path, JobLines& job_lines);

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_RANGE_COUNTER_H_
