// The program's options, one row each, in the order --help lists them: the
// command-line parser (getopt_long's table and short string), the --help
// text, the bash completion and the man page's check are all made from
// kOptionTable. A new option is a row here, its case in ParseCommandLine
// and its entry in the man page. Constant data; safe to share.
#ifndef SUBSCOUNT_APP_OPTION_TABLE_H_
#define SUBSCOUNT_APP_OPTION_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace subscount {

/// The largest --jobs value accepted.
inline constexpr unsigned kMaxJobs = 4096;

/// Each option, by its row in kOptionTable.
enum class Option {
  kHelp,
  kVersion,
  kJobs,
  kQuiet,
  kJson,
  kTsv,
  kTotal,
  kProgress,
  kNoProgress,
  kRecursive,
  kFollow,
  kGlob,
  kIglob,
  kExclude,
  kDecompress,
  kMaxRecord,
  kFiles0From,
  kList,
  kNull,
};

/// What an option's value is, which gives its name in --help and the man
/// page and what a shell completion offers for it.
enum class OptionValue {
  kNone,   // The option takes no value.
  kCount,  // "N": a job count; a completion offers 1 to the processors.
  kGlob,   // "GLOB": free text; a completion offers nothing.
  kFile,   // "FILE": a file's path, "-" for standard input; files offered.
  kSize,   // "SIZE": bytes, or K, M, G; a completion offers nothing.
};

struct OptionSpec {
  Option option;      // The row's own position, checked below.
  const char* name;   // Long name, without "--".
  char letter;        // Short name; '\0' for a long name only.
  OptionValue value;  // kNone, or what the one value it requires is.
  const char* help;   // --help's description; '\n' between its lines.
};

/// The smallest --max-record accepted: a record longer than that spans two
/// of the line reader's chunks, where the reader checks the limit.
inline constexpr std::uint64_t kMinMaxRecord = 64 << 10;

inline constexpr std::array<OptionSpec, 19> kOptionTable = {{
    {Option::kHelp, "help", 'h', OptionValue::kNone,
     "print this help and exit"},
    {Option::kVersion, "version", 'V', OptionValue::kNone,
     "print the version and exit"},
    {Option::kJobs, "jobs", 'j', OptionValue::kCount,
     "count at most N files at once (1 to 4096);\n"
     "by default the bound follows the processor count"},
    {Option::kQuiet, "quiet", 'q', OptionValue::kNone,
     "print nothing when the run succeeds; failure\n"
     "lines still appear (with --json: no begin or\n"
     "end events; errors and the summary still appear)"},
    {Option::kJson, "json", '\0', OptionValue::kNone,
     "print JSON Lines (UTF-8) instead of the console\n"
     "lines: begin, end and error events, then a summary"},
    {Option::kTsv, "tsv", '\0', OptionValue::kNone,
     "print RECORDS<TAB>PATH a file (\"-\" for a failed\n"
     "one, its reason on stderr), then TOTAL<TAB>"},
    {Option::kTotal, "total", '\0', OptionValue::kNone,
     "print only the total, and nothing if the run fails"},
    {Option::kProgress, "progress", '\0', OptionValue::kNone,
     "draw a progress line on stderr while files are\n"
     "counted, if it is a terminal (by default only when\n"
     "stdout is not one)"},
    {Option::kNoProgress, "no-progress", '\0', OptionValue::kNone,
     "never draw the progress line"},
    {Option::kRecursive, "recursive", 'r', OptionValue::kNone,
     "count the files of every subdirectory too, named\n"
     "by their paths under INPUT_DIR"},
    {Option::kFollow, "follow", 'L', OptionValue::kNone,
     "with -r (required), enter symlinks to\n"
     "directories too; loops are left out"},
    {Option::kGlob, "glob", 'g', OptionValue::kGlob,
     "count only files that match a GLOB (repeatable);\n"
     "one without \"/\" matches the name at any depth;\n"
     "*, ?, [...], {a,b}, and ** across directories;\n"
     "!GLOB leaves out what matches GLOB"},
    {Option::kIglob, "iglob", '\0', OptionValue::kGlob,
     "as --glob, with ASCII letters in either case"},
    {Option::kExclude, "exclude", '\0', OptionValue::kGlob,
     "leave out files that match GLOB (repeatable);\n"
     "wins over --glob; a directory it matches is\n"
     "not entered"},
    {Option::kDecompress, "decompress", 'z', OptionValue::kNone,
     "count gzip, zstd, xz, bzip2, lz4 and .lzma files\n"
     "by their decompressed bytes"},
    {Option::kMaxRecord, "max-record", '\0', OptionValue::kSize,
     "fail a file with a record longer than SIZE bytes\n"
     "(K, M or G: KiB, MiB, GiB; at least 64K)"},
    {Option::kFiles0From, "files0-from", '\0', OptionValue::kFile,
     "count the NUL-separated paths of FILE (\"-\":\n"
     "standard input) instead of INPUT_DIR's files;\n"
     "the one operand is then WORK_DIR"},
    {Option::kList, "list", '\0', OptionValue::kNone,
     "print the paths that would be counted, one a\n"
     "line, escaped; count and write nothing"},
    {Option::kNull, "null", '\0', OptionValue::kNone,
     "with --list, end each path with NUL, unescaped"},
}};

/// The row of |option|.
constexpr const OptionSpec& OptionRow(Option option) {
  return kOptionTable[static_cast<std::size_t>(option)];
}

/// The name of a value in --help and the man page: "N", "GLOB"; "" for
/// kNone.
constexpr std::string_view OptionValueName(OptionValue value) {
  switch (value) {
    case OptionValue::kNone:
      break;
    case OptionValue::kCount:
      return "N";
    case OptionValue::kGlob:
      return "GLOB";
    case OptionValue::kFile:
      return "FILE";
    case OptionValue::kSize:
      return "SIZE";
  }
  return "";
}

namespace option_table_internal {

constexpr bool RowsInOrderAndNamesUnique() {
  for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
    if (static_cast<std::size_t>(kOptionTable[i].option) != i)
      return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (std::string_view(kOptionTable[i].name) == kOptionTable[j].name ||
          (kOptionTable[i].letter != '\0' &&
           kOptionTable[i].letter == kOptionTable[j].letter)) {
        return false;
      }
    }
  }
  return true;
}

// True when --jobs' help gives kMaxJobs as its bound, "(1 to 4096)".
constexpr bool JobsHelpGivesTheBound() {
  char digits[16] = {};
  std::size_t n = sizeof digits;
  for (unsigned rest = kMaxJobs; rest != 0; rest /= 10)
    digits[--n] = static_cast<char>('0' + rest % 10);
  const std::string_view bound(digits + n, sizeof digits - n);
  const std::string_view help = OptionRow(Option::kJobs).help;
  const std::size_t at = help.find("(1 to ");
  return at != std::string_view::npos &&
         help.substr(at + 6, bound.size()) == bound &&
         help.substr(at + 6 + bound.size(), 1) == ")";
}

}  // namespace option_table_internal

static_assert(option_table_internal::RowsInOrderAndNamesUnique(),
              "kOptionTable: each row at its Option's place, names unique");
static_assert(option_table_internal::JobsHelpGivesTheBound(),
              "kOptionTable: --jobs' help must give kMaxJobs");

}  // namespace subscount

#endif  // SUBSCOUNT_APP_OPTION_TABLE_H_
