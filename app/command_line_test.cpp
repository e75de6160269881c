/*
 * Checks the parser, the fixed texts and the report, largely by tables of command lines with the
 * expected fields or the exact error text. kCases covers actions, operands, jobs and quiet; the
 * tables for the input options and for --json check their own fields. Each table loop puts the
 * arguments in a trace, so a failure names its row. The last tests pass parsed results to
 * ReportCommandLine with capturing streams and check exit codes and output.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/testing/fakes.h"

namespace subscount {
namespace {

using Action = CommandLine::Action;
using testing::CapturingOutput;

// One row of kCases. Operands, jobs and quiet are compared for kRun rows alone, so the other rows
// hold empty values there; error is compared in every row and is empty unless the action is
// kUsageError.
struct Case {
  std::vector<std::string> arguments;
  Action action;
  std::vector<std::string> operands;
  unsigned jobs;
  bool quiet;
  std::string error;
};

// The cases run one after another in one process, so each also shows that
// the scan before it, finished or stopped in the middle of a bundle, left
// nothing behind.
const Case kCases[] = {
    // Operands as they always were: none, two, more than two.
    {{}, Action::kRun, {}, 0, false, ""},
    {{"in", "work"}, Action::kRun, {"in", "work"}, 0, false, ""},
    {{"in", "work", "x", "y"},
     Action::kRun,
     {"in", "work", "x", "y"},
     0,
     false,
     ""},
    {{"-", ""}, Action::kRun, {"-", ""}, 0, false, ""},
    // Every option, short and long, before, between and after the operands.
    {{"-q", "in", "work"}, Action::kRun, {"in", "work"}, 0, true, ""},
    {{"in", "--quiet", "work"}, Action::kRun, {"in", "work"}, 0, true, ""},
    {{"in", "work", "-j", "3"}, Action::kRun, {"in", "work"}, 3, false, ""},
    {{"--jobs", "7", "in", "work"}, Action::kRun, {"in", "work"}, 7, false, ""},
    {{"in", "--jobs=12", "work"}, Action::kRun, {"in", "work"}, 12, false, ""},
    {{"-j5", "in"}, Action::kRun, {"in"}, 5, false, ""},
    {{"-j", "1", "-j", "9"}, Action::kRun, {}, 9, false, ""},
    {{"-j", "4096"}, Action::kRun, {}, 4096, false, ""},
    {{"-j", "007"}, Action::kRun, {}, 7, false, ""},
    // Bundles and abbreviations.
    {{"-qj4", "in", "work"}, Action::kRun, {"in", "work"}, 4, true, ""},
    {{"-qj", "2", "in"}, Action::kRun, {"in"}, 2, true, ""},
    {{"--qu", "--jo", "6"}, Action::kRun, {}, 6, true, ""},
    // "--" ends the options.
    {{"--", "-x", "work"}, Action::kRun, {"-x", "work"}, 0, false, ""},
    {{"-q", "in", "--", "--help", "-j"},
     Action::kRun,
     {"in", "--help", "-j"},
     0,
     true,
     ""},
    {{"--"}, Action::kRun, {}, 0, false, ""},
    // Help and version act where they appear.
    {{"-h"}, Action::kHelp, {}, 0, false, ""},
    {{"in", "work", "--help"}, Action::kHelp, {}, 0, false, ""},
    {{"--help", "--frob"}, Action::kHelp, {}, 0, false, ""},
    {{"-V"}, Action::kVersion, {}, 0, false, ""},
    {{"-qV", "in"}, Action::kVersion, {}, 0, false, ""},
    {{"--version", "-h"}, Action::kVersion, {}, 0, false, ""},
    {{"--vers"}, Action::kVersion, {}, 0, false, ""},
    // Errors, each with its exact text; the first one wins.
    {{"-x"}, Action::kUsageError, {}, 0, false, "invalid option -- 'x'"},
    {{"-qxq", "in"},
     Action::kUsageError,
     {},
     0,
     false,
     "invalid option -- 'x'"},
    {{"in", "--frob"},
     Action::kUsageError,
     {},
     0,
     false,
     "unrecognized option '--frob'"},
    {{"--frob=3", "--help"},
     Action::kUsageError,
     {},
     0,
     false,
     "unrecognized option '--frob=3'"},
    {{"in", "-j"},
     Action::kUsageError,
     {},
     0,
     false,
     "option requires an argument -- 'j'"},
    {{"-qj"},
     Action::kUsageError,
     {},
     0,
     false,
     "option requires an argument -- 'j'"},
    {{"--jobs"},
     Action::kUsageError,
     {},
     0,
     false,
     "option '--jobs' requires an argument"},
    {{"--help=1"},
     Action::kUsageError,
     {},
     0,
     false,
     "option '--help' doesn't allow an argument"},
    {{"--quiet=yes"},
     Action::kUsageError,
     {},
     0,
     false,
     "option '--quiet' doesn't allow an argument"},
    {{"--jobs", "zero"},
     Action::kUsageError,
     {},
     0,
     false,
     "invalid number of jobs 'zero': expected a whole number from 1 to 4096"},
    {{"--jobs", "0"},
     Action::kUsageError,
     {},
     0,
     false,
     "invalid number of jobs '0': expected a whole number from 1 to 4096"},
    {{"-j4097"},
     Action::kUsageError,
     {},
     0,
     false,
     "invalid number of jobs '4097': expected a whole number from 1 to 4096"},
    {{"--jobs=", "in"},
     Action::kUsageError,
     {},
     0,
     false,
     "invalid number of jobs '': expected a whole number from 1 to 4096"},
    {{"-j", "+3"},
     Action::kUsageError,
     {},
     0,
     false,
     "invalid number of jobs '+3': expected a whole number from 1 to 4096"},
    {{"-j", "-1"},
     Action::kUsageError,
     {},
     0,
     false,
     "invalid number of jobs '-1': expected a whole number from 1 to 4096"},
    {{"-j", "3x"},
     Action::kUsageError,
     {},
     0,
     false,
     "invalid number of jobs '3x': expected a whole number from 1 to 4096"},
    {{"-j", "99999999999999999999"},
     Action::kUsageError,
     {},
     0,
     false,
     "invalid number of jobs '99999999999999999999': expected a whole number "
     "from 1 to 4096"},
    {{"--help", "x"}, Action::kHelp, {}, 0, false, ""},
    // After all the errors, a plain run parses as at the start.
    {{"in", "work"}, Action::kRun, {"in", "work"}, 0, false, ""},
};

TEST(CommandLineTest, TableOfCommandLines) {
  for (const Case& c : kCases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
    // Help and version return what was gathered before them: for in work --help the parsed
    // operands hold in and work though the row lists none, so comparing them would fail.
    if (c.action == Action::kRun) {
      EXPECT_EQ(parsed.operands, c.operands);
      EXPECT_EQ(parsed.jobs, c.jobs);
      EXPECT_EQ(parsed.quiet, c.quiet);
    }
  }
}

// Covers -r, -L, -z, -g and --exclude, bundled, abbreviated and mixed with operands. An option
// with a value takes the next argument even when that looks like an option: -g --exclude yields
// the glob --exclude, and in -rg b the r is a flag while g takes b.
TEST(CommandLineTest, TableOfInputOptions) {
  using Strings = std::vector<std::string>;
  const struct {
    Strings arguments;
    // Three flags side by side, so the order of a row's values matters: --rec --dec reads true,
    // false, true.
    bool recursive, follow_links, decompress;
    Strings globs, excludes, operands;
    // A non-empty text marks an error row, whose other expected fields are not compared.
    std::string error;
  } cases[] = {
      {{"in", "work"}, false, false, false, {}, {}, {"in", "work"}, ""},
      {{"-r", "in", "-L", "-z"}, true, true, true, {}, {}, {"in"}, ""},
      {{"--recursive", "--follow", "--decompress"},
       true,
       true,
       true,
       {},
       {},
       {},
       ""},
      {{"-rzL", "in"}, true, true, true, {}, {}, {"in"}, ""},
      {{"--rec", "--dec"}, true, false, true, {}, {}, {}, ""},
      {{"-g", "*.tsv", "in", "--glob=**/x", "-g*.gz"},
       false,
       false,
       false,
       {"*.tsv", "**/x", "*.gz"},
       {},
       {"in"},
       ""},
      {{"--exclude", "*.bak", "--exclude=tmp/**", "-g", "--exclude"},
       false,
       false,
       false,
       {"--exclude"},
       {"*.bak", "tmp/**"},
       {},
       ""},
      {{"--excl=a", "-rg", "b"}, true, false, false, {"b"}, {"a"}, {}, ""},
      {{"--exclude"},
       false,
       false,
       false,
       {},
       {},
       {},
       "option '--exclude' requires an argument"},
      {{"-g"},
       false,
       false,
       false,
       {},
       {},
       {},
       "option requires an argument -- 'g'"},
      {{"--glob"},
       false,
       false,
       false,
       {},
       {},
       {},
       "option '--glob' requires an argument"},
      {{"--recursive=1"},
       false,
       false,
       false,
       {},
       {},
       {},
       "option '--recursive' doesn't allow an argument"},
      {{"-e"}, false, false, false, {}, {}, {}, "invalid option -- 'e'"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.error, c.error);
    // An error result is fresh but for its action and text, so no parsed option is left in it to
    // compare.
    if (!c.error.empty())
      continue;
    EXPECT_EQ(parsed.action, Action::kRun);
    EXPECT_EQ(parsed.recursive, c.recursive);
    EXPECT_EQ(parsed.follow_links, c.follow_links);
    EXPECT_EQ(parsed.decompress, c.decompress);
    // Vectors compare element by element, so this checks the order too: globs given by -g, --glob=
    // and an attached -g*.gz must come out as typed.
    EXPECT_EQ(parsed.globs, c.globs);
    EXPECT_EQ(parsed.excludes, c.excludes);
    EXPECT_EQ(parsed.operands, c.operands);
  }
}

// GNU getopt stops at the first operand when this variable is set, but the parser must go on past
// it. Stopping would leave -q, work and -j2 as operands after in, with quiet false and jobs 0.
TEST(CommandLineTest, POSIXLYCORRECTDoesNotStopThePermutation) {
  // An ASSERT, since without the variable the rest could pass and prove nothing. The final 1
  // overwrites a value already there.
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  const CommandLine parsed = ParseCommandLine({"in", "-q", "work", "-j2"});
  // Removed right after the parse, before the checks, so the variable does not reach later tests
  // in the same process.
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(parsed.action, Action::kRun);
  EXPECT_EQ(parsed.operands, (std::vector<std::string>{"in", "work"}));
  EXPECT_TRUE(parsed.quiet);
  EXPECT_EQ(parsed.jobs, 2u);
}

// --json has no letter: its long form, abbreviated or not, and its errors.
TEST(CommandLineTest, JsonIsALongOnlyOption) {
  // The flag is compared in error rows too, where the fresh result of UsageError makes it false.
  struct JsonCase {
    std::vector<std::string> arguments;
    bool json;
    std::string error;
  };
  // --js is the shortest prefix that works: --j also fits --jobs and is ambiguous, while --jsonx
  // is a prefix of no name and so unrecognized. The ambiguity text leaves the value out, so --j=2
  // is quoted as --j.
  const JsonCase cases[] = {
      {{"in", "work"}, false, ""},
      {{"--json", "in", "work"}, true, ""},
      {{"in", "--js", "work", "-q"}, true, ""},
      {{"-qj2", "--json"}, true, ""},
      {{"--json=1"}, false, "option '--json' doesn't allow an argument"},
      {{"--j"},
       false,
       "option '--j' is ambiguous; possibilities: '--jobs' "
       "'--json'"},
      {{"--j=2"},
       false,
       "option '--j' is ambiguous; possibilities: '--jobs' "
       "'--json'"},
      {{"--jsonx"}, false, "unrecognized option '--jsonx'"},
  };
  for (const JsonCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.json, c.json);
  }
}

// Looks for fragments and not the whole text, so other wording can change without an edit here.
// The exit codes are searched with their line break and blanks, as a bare digit would also match
// elsewhere, such as the 1 in "1 to 4096".
TEST(CommandLineTest, HelpNamesOperandsOptionsExitCodesAndTheManPage) {
  const std::string help = UsageText();
  for (const char* part :
       {"Usage: subscount [OPTIONS] INPUT_DIR WORK_DIR\n", "INPUT_DIR",
        "WORK_DIR", "-h, --help", "-V, --version", "-j, --jobs=N",
        "-q, --quiet", "--json", "-r, --recursive", "-L, --follow",
        "-g, --glob=GLOB", "--exclude=GLOB", "-z, --decompress", "\"--\"",
        "\n  0  ", "\n  1  ", "\n  2  ", "subscount(1)"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.back(), '\n');
}

TEST(CommandLineTest, VersionIsTheProjectVersion) {
  // The least length is 16: ten characters for the name and its blank, five for 0.0.0 and one for
  // the newline. It is an ASSERT because back() below needs a non-empty string.
  const std::string version = VersionText();
  // "subscount X.Y.Z\n", with the numbers the build passed in.
  ASSERT_GE(version.size(), 16u);
  EXPECT_EQ(version.substr(0, 10), "subscount ");
  // From position 10 on, the first character that is neither a digit nor a dot must be the final
  // newline, so a suffix such as -rc1 fails.
  EXPECT_EQ(version.find_first_not_of("0123456789.", 10), version.size() - 1);
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2);
  EXPECT_EQ(version.back(), '\n');
}

// The expected bytes come from UsageText and VersionText themselves, so this checks the stream and
// the exit code; the wording is left to the tests above.
TEST(CommandLineTest, ReportsHelpAndVersionOnStandardOutput) {
  struct Report {
    std::vector<std::string> arguments;
    std::string out;
  } reports[] = {{{"--help"}, UsageText()}, {{"-V"}, VersionText()}};
  for (const Report& r : reports) {
    SCOPED_TRACE(r.arguments[0]);
    CapturingOutput out;
    CapturingOutput err;
    EXPECT_EQ(ReportCommandLine(ParseCommandLine(r.arguments), out, err), 0);
    EXPECT_EQ(out.bytes(), r.out);
    EXPECT_EQ(err.bytes(), "");
  }
}

TEST(CommandLineTest, HelpThatCannotBeWrittenExitsOne) {
  CapturingOutput out;
  CapturingOutput err;
  // Set before the call, so that writing the help fails and ReportCommandLine has to answer 1, not
  // 0. EPIPE is what a write to a pipe gives once its reader has gone.
  out.FailAfter(0, EPIPE);
  EXPECT_EQ(ReportCommandLine(ParseCommandLine({"-h"}), out, err), 1);
}

// Goes through both steps: the parser rejects 0 as below the range, and the report adds the
// "subscount: " prefix and the hint line. The operand before the error leaves no trace in the
// output.
TEST(CommandLineTest, AUsageErrorIsTwoLinesOnStandardErrorAndExitsTwo) {
  CapturingOutput out;
  CapturingOutput err;
  EXPECT_EQ(
      ReportCommandLine(ParseCommandLine({"in", "--jobs", "0"}), out, err), 2);
  EXPECT_EQ(out.bytes(), "");
  EXPECT_EQ(err.bytes(),
            "subscount: invalid number of jobs '0': expected a whole number "
            "from 1 to 4096\nTry 'subscount --help'.\n");
}

}  // namespace
}  // namespace subscount
