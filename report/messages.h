// The program's fixed texts, all in one place. Each is wide text; the
// console writer encodes it for the output at hand.
#ifndef SUBSCOUNT_REPORT_MESSAGES_H_
#define SUBSCOUNT_REPORT_MESSAGES_H_

#include <string_view>

namespace subscount::messages {

// Run report.
extern const std::u16string_view kBanner;
extern const std::u16string_view kDurationPrefix;  // before the seconds
extern const std::u16string_view kDurationSuffix;  // after the seconds

// Job lines: "#" N kJobStart name kJobStartEnd, and
// "#" N kJobDone count kJobValid bad kJobErrors ignored kJobIgnored.
extern const std::u16string_view kJobStart;
extern const std::u16string_view kJobStartEnd;
extern const std::u16string_view kJobDone;
extern const std::u16string_view kJobValid;
extern const std::u16string_view kJobErrors;
extern const std::u16string_view kJobIgnored;

// Final lines: kTotalPrefix total kTotalSuffix, then kSuccess.
extern const std::u16string_view kTotalPrefix;
extern const std::u16string_view kTotalSuffix;
extern const std::u16string_view kSuccess;

// Failures. "%s" stands for an argument, filled in by Format().
extern const std::u16string_view kProcessingError;
extern const std::u16string_view kCannotOpenFile;       // path, reason
extern const std::u16string_view kCannotReadFile;       // path, reason
extern const std::u16string_view kCannotOpenDirectory;  // path, reason
extern const std::u16string_view kCannotCreateFile;     // path, reason
// The reason given for a listed file that is no longer a regular file.
extern const std::u16string_view kNotRegularFile;
// The reason given for a file with a record past --max-record: the limit.
extern const std::u16string_view kRecordTooLong;
extern const std::u16string_view kStreamWriteError;
extern const std::u16string_view kAggregateError;
extern const std::u16string_view kOutOfMemory;
extern const std::u16string_view kUnknownError;  // not a std::exception
extern const std::u16string_view kSplitListIsNull;

// Standard error, after "subscount: ".
extern const std::u16string_view kWriteError;   // reason
extern const std::u16string_view kFilesFailed;  // failed, listed
extern const std::u16string_view kRunFailed;    // the run's failure

}  // namespace subscount::messages

#endif  // SUBSCOUNT_REPORT_MESSAGES_H_
