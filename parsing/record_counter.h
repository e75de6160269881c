// RecordCounter: counts the records a line reader yields and runs each
// record's processing step, converting each line into the records' code
// page on the way.
//
// How a line becomes a record depends only on the two code pages, so it is
// decided once (ConversionPolicy): a line that is its own conversion is
// used as it is, with the TABs the reader's scan already found; from UTF-8
// into 936 every line is its record as it is, in UTF-8, converted only for
// its failure line; other lines are converted one by one.
#ifndef SUBSCOUNT_PARSING_RECORD_COUNTER_H_
#define SUBSCOUNT_PARSING_RECORD_COUNTER_H_

#include <cstdint>
#include <string>

#include "parsing/job_environment.h"
#include "parsing/job_lines.h"
#include "parsing/worker_scratch.h"
#include "text/codepage.h"
#include "text/line_reader.h"

namespace subscount {

/// What the code pages of a run allow a record's conversion to skip.
struct ConversionPolicy {
  ConversionPolicy(const CodePage& from, const CodePage& to);

  const CodePage& input;   // The files' code page.
  const CodePage& record;  // The records' code page.
  /// ASCII is its own encoding in both code pages, so an ASCII line is its
  /// own record.
  bool ascii_identity;
  /// From 936 to 936 a well-formed line is its own conversion, and a
  /// reader over 936 checks each line's pairs in its scan of the chunk.
  bool pairs_decide;
  /// UTF-8 into 936 never makes or removes a CR or LF, never removes a TAB
  /// and makes one only of U+FFEE, so a line is its record as it is, in the
  /// files' code page: its fields are those of its 936 form but at U+FFEE,
  /// which nothing reads (docs/performance.md). Its text is converted only
  /// for its failure line.
  bool raw_records;
};

class RecordCounter {
 public:
  /// Borrows its arguments for its lifetime. |scratch| is the running
  /// worker's; record failure lines go to |lines|.
  RecordCounter(const JobEnvironment& env, WorkerScratch& scratch,
                JobLines& lines);

  /// Counts the records of |reader| to its end, running each one's step. A
  /// failing step gives that record's failure line and the count goes on.
  /// Throws Error when a read failed: the records after it were never
  /// seen, so a count would be short. |path| names the file in that error.
  std::int64_t Count(LineReader& reader, const std::string& path);

 private:
  template <typename Step>
  std::int64_t CountWith(LineReader& reader, Step step);

  const JobEnvironment& env_;
  const ConversionPolicy policy_;
  WorkerScratch& scratch_;
  JobLines& lines_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_RECORD_COUNTER_H_
