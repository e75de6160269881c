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
    if (c.action == Action::kRun) {
      EXPECT_EQ(parsed.operands, c.operands);
      EXPECT_EQ(parsed.jobs, c.jobs);
      EXPECT_EQ(parsed.quiet, c.quiet);
    }
  }
}

TEST(CommandLineTest, TableOfInputOptions) {
  using Strings = std::vector<std::string>;
  const struct {
    Strings arguments;
    bool recursive, follow_links, decompress;
    Strings globs, excludes, operands;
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
    if (!c.error.empty())
      continue;
    EXPECT_EQ(parsed.action, Action::kRun);
    EXPECT_EQ(parsed.recursive, c.recursive);
    EXPECT_EQ(parsed.follow_links, c.follow_links);
    EXPECT_EQ(parsed.decompress, c.decompress);
    EXPECT_EQ(parsed.globs, c.globs);
    EXPECT_EQ(parsed.excludes, c.excludes);
    EXPECT_EQ(parsed.operands, c.operands);
  }
}

TEST(CommandLineTest, POSIXLYCORRECTDoesNotStopThePermutation) {
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  const CommandLine parsed = ParseCommandLine({"in", "-q", "work", "-j2"});
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(parsed.action, Action::kRun);
  EXPECT_EQ(parsed.operands, (std::vector<std::string>{"in", "work"}));
  EXPECT_TRUE(parsed.quiet);
  EXPECT_EQ(parsed.jobs, 2u);
}

// --json has no letter: its long form, abbreviated or not, and its errors.
TEST(CommandLineTest, JsonIsALongOnlyOption) {
  struct JsonCase {
    std::vector<std::string> arguments;
    bool json;
    std::string error;
  };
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

TEST(CommandLineTest, HelpNamesOperandsOptionsExitCodesAndTheManPage) {
  const std::string help = UsageText();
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
  std::size_t from = 0;
  for (const OptionSpec& o : kOptionTable) {
    SCOPED_TRACE(o.name);
    std::string head = o.letter != '\0' ? std::string("\n  -") + o.letter + ", "
                                        : std::string("\n      ");
    head += std::string("--") + o.name;
    if (o.value != OptionValue::kNone)
      head += "=" + std::string(OptionValueName(o.value));
    const std::size_t at = help.find(head, from);
    ASSERT_NE(at, std::string::npos);
    const std::string_view first_line(o.help, std::strcspn(o.help, "\n"));
    const std::size_t text = help.find(first_line, at);
    ASSERT_NE(text, std::string::npos);
    // A head of 19 columns or more keeps two blanks before the text.
    const std::size_t columns = head.size() - 1;
    EXPECT_EQ(text - at - 1, columns < 19 ? 19 : columns + 2);
    from = text;
  }
}

TEST(CommandLineTest, VersionIsTheProjectVersionThenTheSimdTarget) {
  const std::string version = VersionText();
  // "subscount X.Y.Z\n", with the numbers the build passed in, then
  // "SIMD target: NAME\n" for the target the kernels dispatch to.
  const std::size_t end = version.find('\n');
  ASSERT_NE(end, std::string::npos);
  const std::string first = version.substr(0, end);
  ASSERT_GE(first.size(), 15u);
  EXPECT_EQ(first.substr(0, 10), "subscount ");
  EXPECT_EQ(first.find_first_not_of("0123456789.", 10), std::string::npos);
  EXPECT_EQ(std::count(first.begin(), first.end(), '.'), 2);
  const std::string simd =
      "SIMD target: " + std::string(hwy::TargetName(simd::TargetInUse())) +
      "\n";
  EXPECT_EQ(version.substr(end + 1, simd.size()), simd);
  // Then one line a compression library: its name, a blank, its version.
  std::string libraries;
  for (const LibraryVersion& library : CompressionLibraryVersions())
    libraries +=
        std::string(library.name) + " " + std::string(library.version) + "\n";
  EXPECT_EQ(version.substr(end + 1 + simd.size()), libraries);
}

TEST(CommandLineTest, EachCompressionLibraryIsNamedOnceWithItsVersionNumber) {
  std::vector<std::string> names;
  for (const LibraryVersion& library : CompressionLibraryVersions()) {
    SCOPED_TRACE(std::string(library.name));
    names.emplace_back(library.name);
    ASSERT_FALSE(library.version.empty());
    EXPECT_TRUE(library.version.front() >= '0' &&
                library.version.front() <= '9');
    EXPECT_EQ(library.version.find_first_not_of("0123456789."),
              std::string_view::npos);
    EXPECT_GE(std::count(library.version.begin(), library.version.end(), '.'),
              1);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"zlib", "zstd", "liblzma", "bzip2"}));
}

// Every target this build has and the processor runs, forced in turn: the
// dispatch goes there and --version says so. The best one is back after.
TEST(CommandLineTest, AForcedSimdTargetIsTheOneDispatchedAndNamed) {
  const std::vector<std::int64_t> targets = simd::ProcessorTargets();
  ASSERT_FALSE(targets.empty());
  for (const std::int64_t target : targets) {
    const std::string name = hwy::TargetName(target);
    SCOPED_TRACE(name);
    for (const CommandLine::Action action : {Action::kRun, Action::kVersion}) {
      CommandLine command_line;
      command_line.action = action;
      ApplySimdTarget(name.c_str(), command_line);
      EXPECT_EQ(command_line.action, action);
      EXPECT_EQ(hwy::TargetName(simd::TargetInUse()), name);
      EXPECT_NE(VersionText().find("\nSIMD target: " + name + "\n"),
                std::string::npos);
      simd::ForceTarget(0);
    }
  }
  EXPECT_EQ(simd::TargetInUse(), targets.front());
  // Unset and empty leave the best target.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    CommandLine command_line;
    ApplySimdTarget(value, command_line);
    EXPECT_EQ(command_line.action, Action::kRun);
    EXPECT_EQ(simd::TargetInUse(), targets.front());
  }
}

TEST(CommandLineTest, ABadSimdTargetIsAUsageErrorExceptForHelp) {
  const std::vector<std::int64_t> targets = simd::ProcessorTargets();
  ASSERT_FALSE(targets.empty());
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
    const std::string own_error = command_line.error;
    ApplySimdTarget("NO_SUCH_TARGET", command_line);
    EXPECT_EQ(command_line.action, c.action);
    EXPECT_EQ(simd::TargetInUse(), targets.front());
    if (c.action != Action::kUsageError)
      continue;
    CapturingOutput out;
    CapturingOutput err;
    EXPECT_EQ(ReportCommandLine(command_line, out, err), 2);
    EXPECT_EQ(out.bytes(), "");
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
  struct NameCase {
    const char* value;
    std::int64_t built;
    std::int64_t runnable;
    std::int64_t want;  // 0: refused.
    const char* error;  // After "SUBSCOUNT_SIMD_TARGET: ".
  };
  const std::int64_t fallback = HWY_SCALAR | HWY_EMU128;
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
    SCOPED_TRACE(std::string("[") + c.value + "]");
    const SimdTargetChoice choice =
        ChooseSimdTarget(c.value, c.built, c.runnable);
    EXPECT_EQ(choice.target, c.want);
    EXPECT_EQ(choice.error,
              c.want != 0 ? std::string()
                          : std::string("SUBSCOUNT_SIMD_TARGET: ") + c.error);
  }
}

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

TEST(CommandLineTest, HelpOrVersionThatCannotBeWrittenExitsOneWithTheReason) {
  // A reader that closed the pipe is no failure; any other is, said on
  // standard error.
  const struct {
    const char* option;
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
    out.FailAfter(0, c.error);
    EXPECT_EQ(ReportCommandLine(ParseCommandLine({c.option}), out, err),
              c.exit_code);
    EXPECT_EQ(err.bytes(), c.err);
  }
}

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
