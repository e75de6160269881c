/*
 * Tests the command line from the arguments to the exit code, and the choice of a SIMD target.
 * Most tests are tables: each row's arguments go through ParseCommandLine, and the fields that
 * matter are compared with what the row wants, under a trace or message that shows the input. The
 * tests of ReportCommandLine give it two CapturingOutput objects and compare the bytes of both
 * streams. A forced SIMD target holds for the whole process, so the test that forces one lifts it
 * again before it goes on.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/option_table.h"
#include "input/library_versions.h"
#include "platform/testing/fakes.h"
#include "text/simd_targets.h"

namespace subscount {
namespace {

using Action = CommandLine::Action;
using testing::CapturingOutput;

// A command line and what it parses to. Only a run's fields beyond the
// action, the error and --json are compared: help, version and errors
// leave them as they happen to be.
struct Case {
  // Without the program name, as ParseCommandLine expects them.
  std::vector<std::string> arguments;
  // The rows fill this with designated initializers, which C++ requires in the order of the
  // members, so reordering CommandLine's members can stop the table from compiling.
  CommandLine want;
};

// The cases run one after another in one process, so each also shows that
// the scan before it, finished or stopped in the middle of a bundle, left
// nothing behind. A row names only the fields that differ from a plain
// run's; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const Case kCases[] = {
    // Operands as they always were: none, two, more than two.
    {{}, {}},
    {{"in", "work"}, {.operands = {"in", "work"}}},
    {{"in", "work", "x", "y"}, {.operands = {"in", "work", "x", "y"}}},
    {{"-", ""}, {.operands = {"-", ""}}},
    // Every option, short and long, before, between and after the operands.
    {{"-q", "in", "work"}, {.operands = {"in", "work"}, .quiet = true}},
    {{"in", "--quiet", "work"}, {.operands = {"in", "work"}, .quiet = true}},
    {{"in", "work", "-j", "3"}, {.operands = {"in", "work"}, .jobs = 3}},
    {{"--jobs", "7", "in", "work"}, {.operands = {"in", "work"}, .jobs = 7}},
    {{"in", "--jobs=12", "work"}, {.operands = {"in", "work"}, .jobs = 12}},
    {{"-j5", "in"}, {.operands = {"in"}, .jobs = 5}},
    {{"-j", "1", "-j", "9"}, {.jobs = 9}},
    {{"-j", "4096"}, {.jobs = 4096}},
    {{"-j", "007"}, {.jobs = 7}},
    // Bundles and abbreviations.
    {{"-qj4", "in", "work"},
     {.operands = {"in", "work"}, .jobs = 4, .quiet = true}},
    {{"-qj", "2", "in"}, {.operands = {"in"}, .jobs = 2, .quiet = true}},
    {{"--qu", "--jo", "6"}, {.jobs = 6, .quiet = true}},
    // "--" ends the options.
    {{"--", "-x", "work"}, {.operands = {"-x", "work"}}},
    {{"-q", "in", "--", "--help", "-j"},
     {.operands = {"in", "--help", "-j"}, .quiet = true}},
    {{"--"}, {}},
    // Help and version act where they appear.
    {{"-h"}, {.action = Action::kHelp}},
    {{"in", "work", "--help"}, {.action = Action::kHelp}},
    {{"--help", "--frob"}, {.action = Action::kHelp}},
    {{"-V"}, {.action = Action::kVersion}},
    {{"-qV", "in"}, {.action = Action::kVersion}},
    {{"--version", "-h"}, {.action = Action::kVersion}},
    {{"--vers"}, {.action = Action::kVersion}},
    // Errors, each with its exact text; the first one wins.
    {{"-x"}, {.action = Action::kUsageError, .error = "invalid option -- 'x'"}},
    {{"-qxq", "in"},
     {.action = Action::kUsageError, .error = "invalid option -- 'x'"}},
    {{"in", "--frob"},
     {.action = Action::kUsageError, .error = "unrecognized option '--frob'"}},
    {{"--frob=3", "--help"},
     {.action = Action::kUsageError,
      .error = "unrecognized option '--frob=3'"}},
    {{"in", "-j"},
     {.action = Action::kUsageError,
      .error = "option requires an argument -- 'j'"}},
    {{"-qj"},
     {.action = Action::kUsageError,
      .error = "option requires an argument -- 'j'"}},
    {{"--jobs"},
     {.action = Action::kUsageError,
      .error = "option '--jobs' requires an argument"}},
    {{"--help=1"},
     {.action = Action::kUsageError,
      .error = "option '--help' doesn't allow an argument"}},
    {{"--quiet=yes"},
     {.action = Action::kUsageError,
      .error = "option '--quiet' doesn't allow an argument"}},
    {{"--jobs", "zero"},
     {.action = Action::kUsageError,
      .error = "invalid number of jobs 'zero': expected a whole number from 1 "
               "to 4096"}},
    {{"--jobs", "0"},
     {.action = Action::kUsageError,
      .error = "invalid number of jobs '0': expected a whole number from 1 to "
               "4096"}},
    {{"-j4097"},
     {.action = Action::kUsageError,
      .error = "invalid number of jobs '4097': expected a whole number from 1 "
               "to 4096"}},
    {{"--jobs=", "in"},
     {.action = Action::kUsageError,
      .error =
          "invalid number of jobs '': expected a whole number from 1 to 4096"}},
    {{"-j", "+3"},
     {.action = Action::kUsageError,
      .error = "invalid number of jobs '+3': expected a whole number from 1 to "
               "4096"}},
    {{"-j", "-1"},
     {.action = Action::kUsageError,
      .error = "invalid number of jobs '-1': expected a whole number from 1 to "
               "4096"}},
    {{"-j", "3x"},
     {.action = Action::kUsageError,
      .error = "invalid number of jobs '3x': expected a whole number from 1 to "
               "4096"}},
    {{"-j", "99999999999999999999"},
     {.action = Action::kUsageError,
      .error = "invalid number of jobs '99999999999999999999': expected a "
               "whole number from 1 to 4096"}},
    {{"--help", "x"}, {.action = Action::kHelp}},
    // Which files are counted: -r, -L, -z, -g and --exclude.
    {{"in", "work"}, {.operands = {"in", "work"}}},
    {{"-r", "in", "-L", "-z"},
     {.operands = {"in"},
      .recursive = true,
      .follow_links = true,
      .decompress = true}},
    {{"--recursive", "--follow", "--decompress"},
     {.recursive = true, .follow_links = true, .decompress = true}},
    {{"-rzL", "in"},
     {.operands = {"in"},
      .recursive = true,
      .follow_links = true,
      .decompress = true}},
    {{"--rec", "--dec"}, {.recursive = true, .decompress = true}},
    {{"-g", "*.tsv", "in", "--glob=**/x", "-g*.gz"},
     {.operands = {"in"}, .globs = {"*.tsv", "**/x", "*.gz"}}},
    {{"--exclude", "*.bak", "--exclude=tmp/**", "-g", "--exclude"},
     {.globs = {"--exclude"}, .excludes = {"*.bak", "tmp/**"}}},
    {{"--excl=a", "-rg", "b"},
     {.recursive = true, .globs = {"b"}, .excludes = {"a"}}},
    {{"--exclude"},
     {.action = Action::kUsageError,
      .error = "option '--exclude' requires an argument"}},
    {{"-g"},
     {.action = Action::kUsageError,
      .error = "option requires an argument -- 'g'"}},
    {{"--glob"},
     {.action = Action::kUsageError,
      .error = "option '--glob' requires an argument"}},
    {{"--recursive=1"},
     {.action = Action::kUsageError,
      .error = "option '--recursive' doesn't allow an argument"}},
    {{"-e"}, {.action = Action::kUsageError, .error = "invalid option -- 'e'"}},
    // --json has no letter: its long form, abbreviated or not, and its
    // errors.
    {{"in", "work"}, {.operands = {"in", "work"}}},
    {{"--json", "in", "work"}, {.operands = {"in", "work"}, .json = true}},
    {{"in", "--js", "work", "-q"},
     {.operands = {"in", "work"}, .quiet = true, .json = true}},
    {{"-qj2", "--json"}, {.jobs = 2, .quiet = true, .json = true}},
    {{"--json=1"},
     {.action = Action::kUsageError,
      .error = "option '--json' doesn't allow an argument"}},
    {{"--j"},
     {.action = Action::kUsageError,
      .error = "option '--j' is ambiguous; possibilities: '--jobs' '--json'"}},
    {{"--j=2"},
     {.action = Action::kUsageError,
      .error = "option '--j' is ambiguous; possibilities: '--jobs' '--json'"}},
    {{"--jsonx"},
     {.action = Action::kUsageError, .error = "unrecognized option '--jsonx'"}},
    // -L means nothing without -r.
    {{"-L", "in"},
     {.action = Action::kUsageError,
      .error = "option '--follow' (-L) needs '--recursive' (-r)"}},
    // A malformed glob is refused before anything is read.
    {{"-g", "["},
     {.action = Action::kUsageError,
      .error = "invalid glob '[': '[' is not closed"}},
    {{"-g", ""},
     {.action = Action::kUsageError, .error = "invalid glob '': it is empty"}},
    {{"-g\\"},
     {.action = Action::kUsageError,
      .error = "invalid glob '\\': a trailing '\\' quotes nothing"}},
    {{"--exclude={a,b"},
     {.action = Action::kUsageError,
      .error = "invalid glob '{a,b': '{' is not closed"}},
    {{"-g", "!"},
     {.action = Action::kUsageError,
      .error = "invalid glob '!': '!' needs a glob after it"}},
    {{"--iglob=!"},
     {.action = Action::kUsageError,
      .error = "invalid glob '!': '!' needs a glob after it"}},
    {{"-r", "-g", "!*.csv", "-g", "*.{tsv,csv}"},
     {.recursive = true, .globs = {"!*.csv", "*.{tsv,csv}"}}},
    // After all the errors, a plain run parses as at the start.
    {{"in", "work"}, {.operands = {"in", "work"}}},
};
#pragma GCC diagnostic pop

// Compares the basic fields of every row. The formats other than --json, the list options, --iglob
// and --max-record are checked by tests further down.
TEST(CommandLineTest, TableOfCommandLines) {
  for (const Case& c : kCases) {
    std::string shown;
    // The brackets keep an empty argument, or one with blanks, visible in the trace.
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine parsed = ParseCommandLine(c.arguments);
    const CommandLine& want = c.want;
    EXPECT_EQ(parsed.action, want.action);
    // Compared for runs as well, where it must be empty.
    EXPECT_EQ(parsed.error, want.error);
    // Rows that want help, version or an error leave json false, which holds because none of them
    // gives a valid --json before the parse stops.
    EXPECT_EQ(parsed.json, want.json);
    if (want.action == Action::kRun) {
      EXPECT_EQ(parsed.operands, want.operands);
      EXPECT_EQ(parsed.jobs, want.jobs);
      EXPECT_EQ(parsed.quiet, want.quiet);
      EXPECT_EQ(parsed.recursive, want.recursive);
      EXPECT_EQ(parsed.follow_links, want.follow_links);
      EXPECT_EQ(parsed.decompress, want.decompress);
      EXPECT_EQ(parsed.globs, want.globs);
      EXPECT_EQ(parsed.excludes, want.excludes);
    }
  }
}

// The three glob options feed one FileSelection, and this checks both where each glob ends up and
// what the whole then selects.
TEST(CommandLineTest, GlobsAreCompiledIntoTheSelection) {
  const CommandLine parsed =
      ParseCommandLine({"-g", "*.tsv", "--iglob=*.CSV", "-g", "!old/**",
                        "--exclude", "tmp", "--exclude=!x"});
  // After an error the selection would be that of a fresh CommandLine, and the checks below would
  // say nothing about the globs.
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.iglobs, std::vector<std::string>{"*.CSV"});
  const FileSelection& selection = parsed.selection;
  ASSERT_EQ(selection.includes.size(), 2u);
  ASSERT_EQ(selection.excludes.size(), 3u);
  EXPECT_TRUE(selection.Selects("a.tsv"));
  // Selected through --iglob's "*.CSV", which ignores case. The "*.tsv" of -g does not, so a.TSV
  // is refused in the next check.
  EXPECT_TRUE(selection.Selects("a.csv"));
  EXPECT_FALSE(selection.Selects("a.TSV"));
  EXPECT_FALSE(selection.Selects("old/a.tsv"));
  EXPECT_FALSE(selection.Selects("sub/tmp"));
  // "!" is a negation in -g and --iglob only; in --exclude it is a name.
  EXPECT_EQ(selection.excludes[2].text(), "!x");
}

// Covers --files0-from, --list and --null, with the rules on what they need from one another and
// from the operands.
TEST(CommandLineTest, ListOptions) {
  using Strings = std::vector<std::string>;
  // The second row has no operand at all and still parses, since --list needs no WORK_DIR. The
  // same line without --list is refused, as the fourth row shows.
  const struct {
    Strings arguments;
    std::string files0_from;
    bool list, null;
    std::string error;
  } cases[] = {
      {{"--files0-from=-", "w"}, "-", false, false, ""},
      {{"--files0-from", "l", "--list", "--null"}, "l", true, true, ""},
      {{"--list", "--null", "in"}, "", true, true, ""},
      // WORK_DIR is the one operand, and a run needs it.
      {{"--files0-from=-"},
       "",
       false,
       false,
       "with '--files0-from', WORK_DIR is the one operand and it is required"},
      {{"--files0-from=-", "in", "w"},
       "",
       false,
       false,
       "with '--files0-from', WORK_DIR is the one operand and it is required"},
      {{"--files0-from=", "w"},
       "",
       false,
       false,
       "option '--files0-from' needs a file name"},
      {{"--null", "in", "w"},
       "",
       false,
       false,
       "option '--null' needs '--list'"},
  };
  for (const auto& c : cases) {
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << c.arguments[0];
    // Rows with an error leave their other columns at empty and false, and only the text is
    // compared for them.
    if (!c.error.empty())
      continue;
    EXPECT_EQ(parsed.files0_from, c.files0_from);
    EXPECT_EQ(parsed.list, c.list);
    EXPECT_EQ(parsed.null, c.null);
  }
}

// Covers the suffixes, the smallest size accepted and the ways a number can be refused.
TEST(CommandLineTest, MaxRecordTakesBytesOrABinarySuffix) {
  // The bytes, or 0 for a usage error.
  const struct {
    std::string argument;
    std::uint64_t bytes;
  } cases[] = {
      {"--max-record=65536", 65536},
      {"--max-record=64K", 65536},
      {"--max-record=3M", 3u << 20},
      {"--max-record=2G", 2ull << 30},
      {"--max-record=1048576", 1u << 20},
      {"--max-record=65535", 0},
      {"--max-record=63K", 0},
      {"--max-record=0", 0},
      {"--max-record=", 0},
      {"--max-record=1k", 0},
      {"--max-record=1KB", 0},
      {"--max-record=M", 0},
      {"--max-record=-1M", 0},
      {"--max-record=1T", 0},
      {"--max-record=99999999999999999999", 0},
      {"--max-record=17179869184G", 0},
  };
  for (const auto& c : cases) {
    const CommandLine result = ParseCommandLine({c.argument, "in", "work"});
    // 0 can mark the refused rows because no accepted size is 0.
    if (c.bytes == 0) {
      EXPECT_EQ(result.action, CommandLine::Action::kUsageError) << c.argument;
      // Only the opening words are looked for; the rest repeats the value and names the minimum.
      EXPECT_NE(result.error.find("invalid record size"), std::string::npos)
          << result.error;
    } else {
      EXPECT_EQ(result.action, CommandLine::Action::kRun) << c.argument;
      EXPECT_EQ(result.max_record, c.bytes) << c.argument;
    }
  }
  // Without the option the field stays 0, which means no limit.
  EXPECT_EQ(ParseCommandLine({"in", "work"}).max_record, 0u);
}

// With POSIXLY_CORRECT set, getopt_long by default stops at the first operand. "-q", "work" and
// "-j2" would then all be operands after "in".
TEST(CommandLineTest, POSIXLYCORRECTDoesNotStopThePermutation) {
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  const CommandLine parsed = ParseCommandLine({"in", "-q", "work", "-j2"});
  // Removed straight after the parse, so that tests which run later in this process do not see it.
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(parsed.action, Action::kRun);
  // Operands keep their order although options stand between them.
  EXPECT_EQ(parsed.operands, (std::vector<std::string>{"in", "work"}));
  EXPECT_TRUE(parsed.quiet);
  EXPECT_EQ(parsed.jobs, 2u);
}

// --json, --tsv, --total and --list each replace the console lines, so at
// most one of them is given (repeating one is no conflict); an error before
// help wins, as any error does.
TEST(CommandLineTest, OutputFormatsExcludeOneAnother) {
  struct FormatCase {
    std::vector<std::string> arguments;
    // --list has no column of its own: here it appears only in conflicts, where the error text
    // shows it.
    bool json, tsv, total;
    Action action;
    std::string error;
  };
  // The parse stops at the first conflict, so "--total --json --tsv" names only the first two.
  // Help wins only where it stands before the conflict: "--tsv --help --total" is help, "--tsv
  // --total --help" an error. Abbreviations are reported by their full names.
  const FormatCase cases[] = {
      {{"in", "work"}, false, false, false, Action::kRun, ""},
      {{"--tsv", "in", "work"}, false, true, false, Action::kRun, ""},
      {{"in", "--total", "work", "-q"}, false, false, true, Action::kRun, ""},
      {{"--tsv", "--tsv"}, false, true, false, Action::kRun, ""},
      {{"--tot", "--ts"},
       false,
       false,
       false,
       Action::kUsageError,
       "options '--total' and '--tsv' exclude each other"},
      {{"--tsv", "--json"},
       false,
       false,
       false,
       Action::kUsageError,
       "options '--tsv' and '--json' exclude each other"},
      {{"--json", "in", "--total"},
       false,
       false,
       false,
       Action::kUsageError,
       "options '--json' and '--total' exclude each other"},
      {{"--total", "--json", "--tsv"},
       false,
       false,
       false,
       Action::kUsageError,
       "options '--total' and '--json' exclude each other"},
      {{"--tsv", "--total", "--help"},
       false,
       false,
       false,
       Action::kUsageError,
       "options '--tsv' and '--total' exclude each other"},
      {{"--tsv", "--help", "--total"}, false, true, false, Action::kHelp, ""},
      {{"--list", "--json"},
       false,
       false,
       false,
       Action::kUsageError,
       "options '--list' and '--json' exclude each other"},
      {{"--tsv", "--list"},
       false,
       false,
       false,
       Action::kUsageError,
       "options '--tsv' and '--list' exclude each other"},
      {{"--t"},
       false,
       false,
       false,
       Action::kUsageError,
       "option '--t' is ambiguous; possibilities: '--tsv' '--total'"},
      {{"--tsv=1"},
       false,
       false,
       false,
       Action::kUsageError,
       "option '--tsv' doesn't allow an argument"},
  };
  for (const FormatCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
    // In the error rows all three are false, since an error discards what was parsed. In the row
    // "--tsv --help --total" tsv is still true, because help returns the result as filled up to
    // that point.
    EXPECT_EQ(parsed.json, c.json);
    EXPECT_EQ(parsed.tsv, c.tsv);
    EXPECT_EQ(parsed.total, c.total);
  }
}

// Looks only for landmarks of the help text, so that its wording can change without touching this
// test.
TEST(CommandLineTest, HelpNamesOperandsOptionsExitCodesAndTheManPage) {
  const std::string help = UsageText();
  // The exit codes are searched for with the newline before them, so that they must start a line
  // of their own.
  for (const char* part : {"Usage: subscount [OPTIONS] INPUT_DIR WORK_DIR\n",
                           "INPUT_DIR", "WORK_DIR", "\"--\"", "\n  0  ",
                           "\n  1  ", "\n  2  ", "subscount(1)"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.back(), '\n');
}

// Each row of the table is a line of the help, "  -j, --jobs=N" or
// "      --json", then its description from the 19th column, in the
// table's order; the description's further lines start there too.
TEST(CommandLineTest, HelpListsEveryRowOfTheOptionTableInOrder) {
  const std::string help = UsageText();
  // Moves on to the description of each row found, so the next row must be found behind it. This
  // is what checks the order.
  std::size_t from = 0;
  for (const OptionSpec& o : kOptionTable) {
    SCOPED_TRACE(o.name);
    // Starts with the newline of the line before, so that an option's name inside some description
    // does not match.
    std::string head = o.letter != '\0' ? std::string("\n  -") + o.letter + ", "
                                        : std::string("\n      ");
    head += std::string("--") + o.name;
    if (o.value != OptionValue::kNone)
      head += "=" + std::string(OptionValueName(o.value));
    const std::size_t at = help.find(head, from);
    // Without a match the positions below would be computed from npos, so the test stops here.
    ASSERT_NE(at, std::string::npos);
    // Only the first line can be searched for as it stands: UsageText puts 19 blanks after each
    // newline of a description.
    const std::string_view first_line(o.help, std::strcspn(o.help, "\n"));
    const std::size_t text = help.find(first_line, at);
    ASSERT_NE(text, std::string::npos);
    // The text starts at column 19, or two blanks after a longer head.
    const std::size_t columns = head.size() - 1;
    // |at| is the position of the newline, so text - at - 1 is the number of characters before the
    // description. "  -j, --jobs=N" has 14 columns and its text follows after 19; a head of 18
    // columns would put it after 20.
    EXPECT_EQ(text - at - 1, columns + 2 <= 19 ? 19 : columns + 2);
    from = text;
  }
}

// Takes the text apart from front to back: the first line, the target line, then the libraries up
// to the end.
TEST(CommandLineTest, VersionIsTheProjectVersionThenTheSimdTarget) {
  const std::string version = VersionText();
  // "subscount X.Y.Z\n", with the numbers the build passed in, then
  // "SIMD target: NAME\n" for the target the kernels dispatch to.
  const std::size_t end = version.find('\n');
  ASSERT_NE(end, std::string::npos);
  const std::string first = version.substr(0, end);
  // "subscount " has 10 characters and the shortest X.Y.Z has 5. The check also keeps the position
  // 10 used below inside the string.
  ASSERT_GE(first.size(), 15u);
  EXPECT_EQ(first.substr(0, 10), "subscount ");
  // Only digits and dots may follow, and the next check wants exactly two dots, so a version with
  // a suffix fails here.
  EXPECT_EQ(first.find_first_not_of("0123456789.", 10), std::string::npos);
  EXPECT_EQ(std::count(first.begin(), first.end(), '.'), 2);
  const std::string simd =
      "SIMD target: " + std::string(hwy::TargetName(simd::TargetInUse())) +
      "\n";
  // The + 1 steps over the newline that ended the first line.
  EXPECT_EQ(version.substr(end + 1, simd.size()), simd);
  // Then one line a compression library: its name, a blank, its version.
  std::string libraries;
  for (const LibraryVersion& library : CompressionLibraryVersions())
    libraries +=
        std::string(library.name) + " " + std::string(library.version) + "\n";
  // Compared up to the end of the text, so that nothing may follow the last library.
  EXPECT_EQ(version.substr(end + 1 + simd.size()), libraries);
}

// Checks the list behind --version itself: which libraries it has, in which order, and that each
// version is a plain number.
TEST(CommandLineTest, EachCompressionLibraryIsNamedOnceWithItsVersionNumber) {
  std::vector<std::string> names;
  for (const LibraryVersion& library : CompressionLibraryVersions()) {
    SCOPED_TRACE(std::string(library.name));
    names.emplace_back(library.name);
    // front() needs a character to read, so an empty version must stop the test here.
    ASSERT_FALSE(library.version.empty());
    EXPECT_TRUE(library.version.front() >= '0' &&
                library.version.front() <= '9');
    // A version with letters, such as a release-candidate suffix, fails this check.
    EXPECT_EQ(library.version.find_first_not_of("0123456789."),
              std::string_view::npos);
    // One dot is enough, so a version of two parts such as 1.3 passes, unlike the program's own,
    // which must have two dots.
    EXPECT_GE(std::count(library.version.begin(), library.version.end(), '.'),
              1);
  }
  // ISA-L, which reads gzip in the builds that have it, follows zlib.
  std::vector<std::string> want = {"zlib", "zstd", "liblzma", "bzip2", "lz4"};
  // An ordinary if, not a preprocessor one, so SUBSCOUNT_GZIP_ISAL needs a value in builds without
  // isa-l too.
  if (SUBSCOUNT_GZIP_ISAL)
    want.insert(want.begin() + 1, "isa-l");
  // Comparing the whole list finds a missing library, a repeated one and a changed order alike.
  EXPECT_EQ(names, want);
}

// Every target this build has and the processor runs, forced in turn: the
// dispatch goes there and --version says so. The best one is back after.
TEST(CommandLineTest, AForcedSimdTargetIsTheOneDispatchedAndNamed) {
  // The best target comes first; the checks below rely on front() being the one in use when none
  // is forced.
  const std::vector<std::int64_t> targets = simd::ProcessorTargets();
  ASSERT_FALSE(targets.empty());
  for (const std::int64_t target : targets) {
    const std::string name = hwy::TargetName(target);
    SCOPED_TRACE(name);
    // The two actions for which ApplySimdTarget looks at the value at all.
    for (const CommandLine::Action action : {Action::kRun, Action::kVersion}) {
      CommandLine command_line;
      command_line.action = action;
      ApplySimdTarget(name.c_str(), command_line);
      // A refused name would have turned the action into kUsageError, so an unchanged one shows
      // that the name was accepted.
      EXPECT_EQ(command_line.action, action);
      EXPECT_EQ(hwy::TargetName(simd::TargetInUse()), name);
      // The newlines on both sides make the name match as a whole; otherwise SVE would also be
      // found in a line that says SVE_256.
      EXPECT_NE(VersionText().find("\nSIMD target: " + name + "\n"),
                std::string::npos);
      // Forcing 0 lifts the forced target. Without it the second action would start with the
      // target already in use and prove nothing, and later tests would run on the last one forced.
      simd::ForceTarget(0);
    }
  }
  EXPECT_EQ(simd::TargetInUse(), targets.front());
  // Unset and empty leave the best target.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    CommandLine command_line;
    ApplySimdTarget(value, command_line);
    EXPECT_EQ(command_line.action, Action::kRun);
    // An empty value counts as unset here, although ChooseSimdTarget itself refuses an empty name.
    EXPECT_EQ(simd::TargetInUse(), targets.front());
  }
}

// A name that Highway does not know goes through ApplySimdTarget and ReportCommandLine, for each
// action that a parsed line can have.
TEST(CommandLineTest, ABadSimdTargetIsAUsageErrorExceptForHelp) {
  const std::vector<std::int64_t> targets = simd::ProcessorTargets();
  ASSERT_FALSE(targets.empty());
  // The list the message should end with, in the order of ProcessorTargets. ChooseSimdTarget
  // builds its own from the bits of a mask, lowest first, and both must come out the same.
  std::string choices;
  for (const std::int64_t target : targets)
    choices += std::string(" ") + hwy::TargetName(target);
  struct BadCase {
    std::vector<std::string> arguments;
    Action action;
  };
  const BadCase cases[] = {
      {{"in", "work"}, Action::kUsageError},
      {{"--version"}, Action::kUsageError},
      {{"--help"}, Action::kHelp},
      // The command line's own error comes first.
      {{"--frob"}, Action::kUsageError},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    CommandLine command_line = ParseCommandLine(c.arguments);
    // Kept before the call below, which may replace the error.
    const std::string own_error = command_line.error;
    ApplySimdTarget("NO_SUCH_TARGET", command_line);
    EXPECT_EQ(command_line.action, c.action);
    // The refused name must leave the dispatch as it was, whatever the action.
    EXPECT_EQ(simd::TargetInUse(), targets.front());
    // Help has no error to print; its output is checked in a test of its own.
    if (c.action != Action::kUsageError)
      continue;
    CapturingOutput out;
    CapturingOutput err;
    EXPECT_EQ(ReportCommandLine(command_line, out, err), 2);
    EXPECT_EQ(out.bytes(), "");
    // "--frob" keeps the error from parsing, while the run and --version get the one about the
    // variable.
    const std::string error =
        !own_error.empty() ? own_error
                           : "SUBSCOUNT_SIMD_TARGET: unknown SIMD target "
                             "'NO_SUCH_TARGET'; choose one of" +
                                 choices;
    EXPECT_EQ(err.bytes(),
              "subscount: " + error + "\nTry 'subscount --help'.\n");
  }
}

// Names against a build and a processor given as masks, so that each way
// to refuse one shows on any machine.
TEST(CommandLineTest, SimdTargetNamesAreChosenOrRefusedWithTheReason) {
  // One name with the two masks it is checked against. Nothing here forces a target, so the rows
  // may use targets that this machine lacks.
  struct NameCase {
    const char* value;
    // |built| and |runnable| differ in the rows that show a known name being refused. The choices
    // offered are then the bits that both have: AVX3 with AVX3, AVX2 and SCALAR built but only
    // AVX2 and SCALAR runnable offers "AVX2 SCALAR".
    std::int64_t built;
    std::int64_t runnable;
    std::int64_t want;  // 0: refused.
    const char* error;  // After "SUBSCOUNT_SIMD_TARGET: ".
  };
  // Highway's two portable targets. They stand only in rows that accept the name, where no list of
  // choices is printed that would have to name them.
  const std::int64_t fallback = HWY_SCALAR | HWY_EMU128;
  // NEON is an unknown name on x86 and AVX2 is one on Arm, so those rows depend on the
  // architecture. The last four hold on any: an empty name, two that name no target, and "SCALAR "
  // with a blank, which is not trimmed.
  const NameCase cases[] = {
#if HWY_ARCH_X86
    {"AVX2", HWY_AVX2 | HWY_SSE4 | fallback, HWY_AVX2 | HWY_SSE4 | fallback,
     HWY_AVX2, ""},
    {"avx3_dl", HWY_AVX3_DL | HWY_SCALAR, HWY_AVX3_DL | HWY_SCALAR, HWY_AVX3_DL,
     ""},
    {"Sse4", HWY_SSE4 | HWY_SCALAR, HWY_SSE4 | HWY_SCALAR, HWY_SSE4, ""},
    {"SCALAR", HWY_SSE4 | HWY_SCALAR, HWY_SSE4 | HWY_SCALAR, HWY_SCALAR, ""},
    {"AVX3", HWY_AVX3 | HWY_AVX2 | HWY_SCALAR, HWY_AVX2 | HWY_SCALAR, 0,
     "this processor cannot run SIMD target 'AVX3'; choose one of AVX2 "
     "SCALAR"},
    {"SSSE3", HWY_AVX2 | HWY_SSE4 | HWY_SCALAR,
     HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_SCALAR, 0,
     "SIMD target 'SSSE3' is not in this build; choose one of AVX2 SSE4 "
     "SCALAR"},
    {"NEON", HWY_AVX2 | HWY_SCALAR, HWY_AVX2 | HWY_SCALAR, 0,
     "unknown SIMD target 'NEON'; choose one of AVX2 SCALAR"},
#elif HWY_ARCH_ARM_A64
    {"NEON", HWY_NEON | fallback, HWY_NEON | fallback, HWY_NEON, ""},
    {"sve2", HWY_SVE2 | HWY_SVE | HWY_NEON | fallback,
     HWY_SVE2 | HWY_SVE | HWY_NEON | fallback, HWY_SVE2, ""},
    {"SVE", HWY_SVE | HWY_NEON | HWY_EMU128, HWY_NEON | HWY_EMU128, 0,
     "this processor cannot run SIMD target 'SVE'; choose one of NEON "
     "EMU128"},
    {"SVE_256", HWY_SVE | HWY_NEON | HWY_EMU128,
     HWY_SVE_256 | HWY_SVE | HWY_NEON | HWY_EMU128, 0,
     "SIMD target 'SVE_256' is not in this build; choose one of SVE NEON "
     "EMU128"},
    {"AVX2", HWY_NEON | HWY_EMU128, HWY_NEON | HWY_EMU128, 0,
     "unknown SIMD target 'AVX2'; choose one of NEON EMU128"},
#endif
    {"", HWY_SCALAR, HWY_SCALAR, 0,
     "unknown SIMD target ''; choose one of SCALAR"},
    {"Unknown", HWY_SCALAR, HWY_SCALAR, 0,
     "unknown SIMD target 'Unknown'; choose one of SCALAR"},
    {"SCALAR ", HWY_SCALAR, HWY_SCALAR, 0,
     "unknown SIMD target 'SCALAR '; choose one of SCALAR"},
    {"best", HWY_SCALAR, HWY_SCALAR, 0,
     "unknown SIMD target 'best'; choose one of SCALAR"},
  };
  for (const NameCase& c : cases) {
    // The brackets make the empty name and the trailing blank visible in the trace.
    SCOPED_TRACE(std::string("[") + c.value + "]");
    const SimdTargetChoice choice =
        ChooseSimdTarget(c.value, c.built, c.runnable);
    EXPECT_EQ(choice.target, c.want);
    // The name of the variable is added here, so that the rows hold only the reason and the
    // choices. An accepted name must leave the error empty.
    EXPECT_EQ(choice.error,
              c.want != 0 ? std::string()
                          : std::string("SUBSCOUNT_SIMD_TARGET: ") + c.error);
  }
}

// The expected texts come from UsageText and VersionText themselves, so this checks the stream and
// the exit code, not the wording.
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
    // Nothing may appear on standard error when the answer went out.
    EXPECT_EQ(err.bytes(), "");
  }
}

// Runs both answers against an output that fails, once with a closed pipe and once with another
// error.
TEST(CommandLineTest, HelpOrVersionThatCannotBeWrittenExitsOneWithTheReason) {
  // A reader that closed the pipe is no failure; any other is, said on
  // standard error.
  const struct {
    const char* option;
    // The errno value that the output fails with.
    int error;
    int exit_code;
    const char* err;
  } kWrites[] = {
      {"-h", EPIPE, 0, ""},
      {"--version", EPIPE, 0, ""},
      {"-h", ENOSPC, 1, "subscount: write error: No space left on device\n"},
      {"--version", EBADF, 1, "subscount: write error: Bad file descriptor\n"},
  };
  for (const auto& c : kWrites) {
    SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.error));
    CapturingOutput out;
    CapturingOutput err;
    // Fails from the first byte on, so no part of the answer gets out.
    out.FailAfter(0, c.error);
    EXPECT_EQ(ReportCommandLine(ParseCommandLine({c.option}), out, err),
              c.exit_code);
    // The reason is the C library's text for the errno value, in English, which holds as long as
    // the test process has not switched to another locale.
    EXPECT_EQ(err.bytes(), c.err);
  }
}

// Follows one error all the way: "--jobs 0" is refused by the parser, and the message then has to
// reach standard error with its prefix and the hint on a second line.
TEST(CommandLineTest, AUsageErrorIsTwoLinesOnStandardErrorAndExitsTwo) {
  CapturingOutput out;
  CapturingOutput err;
  // The exit code is written as a number here, so that changing kUsageErrorExitCode, which scripts
  // can depend on, makes this test fail.
  EXPECT_EQ(
      ReportCommandLine(ParseCommandLine({"in", "--jobs", "0"}), out, err), 2);
  // Standard output stays empty, so a program that reads it never takes an error for a result.
  EXPECT_EQ(out.bytes(), "");
  EXPECT_EQ(err.bytes(),
            "subscount: invalid number of jobs '0': expected a whole number "
            "from 1 to 4096\nTry 'subscount --help'.\n");
}

}  // namespace
}  // namespace subscount
