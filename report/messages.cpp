// This is the one source file with text beyond ASCII.
#include "report/messages.h"

namespace subscount::messages {

// These definitions are const at namespace scope, which alone would give them internal linkage;
// the extern declarations in the header make them visible to other files.
const std::u16string_view kBanner = u"开始Ferro多线程";
// The spaces around the number belong to the prefix and the suffix: 12 between them gives "时长: 12
// 秒".
const std::u16string_view kDurationPrefix = u"时长: ";
const std::u16string_view kDurationSuffix = u" 秒";

const std::u16string_view kJobStart = u":开始解析【";
const std::u16string_view kJobStartEnd = u"】...";
// Each count comes before its label, so job 2 with counts 10, 1 and 0 reads
// "#2:完成10有效记录，1错误记录，0忽略记录."
const std::u16string_view kJobDone = u":完成";
const std::u16string_view kJobValid = u"有效记录，";
const std::u16string_view kJobErrors = u"错误记录，";
const std::u16string_view kJobIgnored = u"忽略记录.";

const std::u16string_view kTotalPrefix = u"解析SUBS表【";
const std::u16string_view kTotalSuffix = u"】条！";
const std::u16string_view kSuccess = u"解析成功！";

const std::u16string_view kProcessingError = u"处理中出现了错误!";
// The path must be the first argument, since only the first place is in quotes.
const std::u16string_view kCannotOpenFile = u"Cannot open file \"%s\". %s";
const std::u16string_view kCannotReadFile = u"Cannot read file \"%s\". %s";
const std::u16string_view kCannotOpenDirectory =
    u"Cannot open directory \"%s\". %s";
const std::u16string_view kNotRegularFile = u"Not a regular file";
// The limit is a number, yet its place is "%s" like the others.
const std::u16string_view kRecordTooLong = u"Record longer than %s bytes";
const std::u16string_view kCannotCreateFile = u"Cannot create file \"%s\". %s";
const std::u16string_view kStreamWriteError = u"Stream write error";
const std::u16string_view kAggregateError = u"One or more errors occurred";
const std::u16string_view kOutOfMemory = u"Out of memory";
const std::u16string_view kUnknownError = u"Unknown error";
const std::u16string_view kWriteError = u"write error: %s";
// The failed count goes first: 2 and 5 give "2 of 5 files failed".
const std::u16string_view kFilesFailed =
    u"%s of %s files failed; Parse.Cfg was not written";
const std::u16string_view kRunFailed = u"%s; Parse.Cfg was not written";
const std::u16string_view kSplitListIsNull = u"SplitToList: List is null";

}  // namespace subscount::messages
