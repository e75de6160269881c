/*
 * Turns the argument strings into a CommandLine and prints the reply to one that asks for help or
 * the version or is wrong. ScanCommandLine splits the arguments by the option table;
 * ParseCommandLine folds the items in order into one result and returns at the first help, version
 * or error item. Both sides share option positions: an item's index is a row of kOptions and an
 * OptionIndex value at once. ReportCommandLine then picks the stream and exit code from the
 * action.
 */
#include "app/command_line.h"

#include <array>
#include <charconv>
#include <string_view>

#include "platform/command_line.h"

#ifndef SUBSCOUNT_VERSION
#error "SUBSCOUNT_VERSION must be defined by the build"
#endif

namespace subscount {
namespace {

// The values are row numbers of kOptions, so both lists must keep the same order. A new option
// needs an entry at the same place in each and a case in ParseCommandLine.
enum OptionIndex {
  kHelp,
  kVersion,
  kJobs,
  kQuiet,
  kRecursive,
  kFollow,
  kGlob,
  kExclude,
  kDecompress,
  kJson
};

// A row holds the long name, the letter ('\0' for none) and whether the option takes a value. Row
// order also sets the order of names in an ambiguity error: '--jobs' before '--json'.
constexpr std::array<CommandLineOption, 10> kOptions = {{
    {"help", 'h', false},
    {"version", 'V', false},
    {"jobs", 'j', true},
    {"quiet", 'q', false},
    {"recursive", 'r', false},
    {"follow", 'L', false},
    {"glob", 'g', true},
    {"exclude", '\0', true},
    {"decompress", 'z', false},
    {"json", '\0', false},
}};

std::string LongName(int option) {
  return std::string("--") + kOptions[static_cast<std::size_t>(option)].name;
}

std::string Letter(int option) {
  return std::string(1, kOptions[static_cast<std::size_t>(option)].letter);
}

// A whole decimal number from 1 to kMaxJobs, digits only: from_chars takes
// no sign, blank or base prefix for an unsigned number.
bool ParseJobs(const std::string& text, unsigned& jobs) {
  unsigned value = 0;
  const char* const end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // Empty text and a number too big for unsigned both set error; stopping before end catches a
  // tail such as the x of 3x. 007 passes as 7, while 0 and 4097 fail the range.
  if (error != std::errc() || stop != end || value < 1 || value > kMaxJobs)
    return false;
  // Written on success alone, so a rejected text leaves the caller's value as it was.
  jobs = value;
  return true;
}

// The error for an unknown long option: glibc's words for a prefix of more
// than one option, "unrecognized" for the rest.
std::string UnknownLongOption(const std::string& text) {
  // Without '=' find gives npos, and npos - 2 is still far past the end, so substr takes the rest.
  // For --j=2 the '=' is at 3, so the count is 1 and the name is j.
  const std::string name = text.substr(2, text.find('=') - 2);
  std::string possibilities;
  int matches = 0;
  for (const CommandLineOption& o : kOptions) {
    // An empty name, as from --=x, is a prefix of every row and would be called ambiguous; the
    // check leaves it to "unrecognized".
    if (!name.empty() && std::string_view(o.name).starts_with(name)) {
      ++matches;
      possibilities += " '--" + std::string(o.name) + "'";
    }
  }
  if (matches > 1) {
    return "option '--" + name +
           "' is ambiguous; possibilities:" + possibilities;
  }
  return "unrecognized option '" + text + "'";
}

// Starts from a fresh CommandLine, so operands and options gathered before the error are dropped.
CommandLine UsageError(std::string error) {
  CommandLine result;
  result.action = CommandLine::Action::kUsageError;
  result.error = std::move(error);
  return result;
}

}  // namespace

// A repeated flag changes nothing, a repeated --jobs replaces the earlier number, and globs,
// excludes and operands pile up in the order given, operands without a limit.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  for (const CommandLineItem& item : ScanCommandLine(arguments, kOptions)) {
    using Kind = CommandLineItem::Kind;
    switch (item.kind) {
      case Kind::kOperand:
        result.operands.push_back(item.text);
        break;
      case Kind::kUnknownOption:
        return UsageError(item.long_form
                              ? UnknownLongOption(item.text)
                              : "invalid option -- '" + item.text + "'");
      case Kind::kMissingValue:
        return UsageError(item.long_form ? "option '" + LongName(item.option) +
                                               "' requires an argument"
                                         : "option requires an argument -- '" +
                                               Letter(item.option) + "'");
      case Kind::kUnexpectedValue:
        return UsageError("option '" + LongName(item.option) +
                          "' doesn't allow an argument");
      case Kind::kOption:
        switch (item.option) {
          case kHelp:
            result.action = CommandLine::Action::kHelp;
            return result;
          case kVersion:
            result.action = CommandLine::Action::kVersion;
            return result;
          case kJobs:
            // 0 is rejected here, so result.jobs == 0 can stand for no --jobs given.
            if (!ParseJobs(item.text, result.jobs)) {
              return UsageError("invalid number of jobs '" + item.text +
                                "': expected a whole number from 1 to " +
                                std::to_string(kMaxJobs));
            }
            break;
          case kQuiet:
            result.quiet = true;
            break;
          case kRecursive:
            result.recursive = true;
            break;
          case kFollow:
            result.follow_links = true;
            break;
          case kGlob:
            result.globs.push_back(item.text);
            break;
          case kExclude:
            result.excludes.push_back(item.text);
            break;
          case kDecompress:
            result.decompress = true;
            break;
          case kJson:
            result.json = true;
            break;
        }
        break;
    }
  }
  return result;
}

// kMaxJobs is spliced in so that the help states the same bound that ParseJobs enforces.
std::string UsageText() {
  return "Usage: subscount [OPTIONS] INPUT_DIR WORK_DIR\n"
         "Count the records of every file of INPUT_DIR in parallel and write\n"
         "the total to WORK_DIR/Parse.Cfg.\n"
         "\n"
         "  INPUT_DIR        every regular file in it is counted\n"
         "  WORK_DIR         receives Parse.Cfg\n"
         "A missing operand is \"/\"; operands after the second are ignored.\n"
         "\n"
         "Options (before, between or after the operands; \"--\" ends them):\n"
         "  -h, --help       print this help and exit\n"
         "  -V, --version    print the version and exit\n"
         "  -j, --jobs=N     count at most N files at once (1 to " +
         std::to_string(kMaxJobs) +
         ");\n"
         "                   by default the bound follows the processor count\n"
         "  -q, --quiet      print nothing when the run succeeds; failure\n"
         "                   lines still appear (with --json: no begin or\n"
         "                   end events; errors and the summary still appear)\n"
         "      --json       print JSON Lines (UTF-8) instead of the console\n"
         "                   lines: begin, end and error events, then a "
         "summary\n"
         "  -r, --recursive  count the files of every subdirectory too, named\n"
         "                   by their paths under INPUT_DIR\n"
         "  -L, --follow     with -r, enter symlinks to directories too;\n"
         "                   loops are left out\n"
         "  -g, --glob=GLOB  count only files that match a GLOB (repeatable);\n"
         "                   one without \"/\" matches the name at any depth;\n"
         "                   *, ?, [...], and ** across directories\n"
         "      --exclude=GLOB  leave out files that match GLOB (repeatable);\n"
         "                   wins over --glob\n"
         "  -z, --decompress count gzip, zstd, xz and bzip2 files by their\n"
         "                   decompressed bytes\n"
         "\n"
         "Exit status:\n"
         "  0  every file was counted and Parse.Cfg holds the total\n"
         "  1  the run failed; its last line says why\n"
         "  2  the command line was wrong; nothing was read or written\n"
         "\n"
         "See subscount(1) for more.\n";
}

// Adjacent string literals are joined at compile time, so SUBSCOUNT_VERSION must expand to a
// quoted literal, not a bare number.
std::string VersionText() { return "subscount " SUBSCOUNT_VERSION "\n"; }

int ReportCommandLine(const CommandLine& command_line, OutputStream& out,
                      OutputStream& err) {
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      return out.Write(UsageText()) ? 1 : 0;
    case CommandLine::Action::kVersion:
      return out.Write(VersionText()) ? 1 : 0;
    case CommandLine::Action::kUsageError:
    case CommandLine::Action::kRun:
      break;
  }
  (void)err.Write("subscount: " + command_line.error +
                  "\nTry 'subscount --help'.\n");
  // The result of the write to err is dropped: the exit code is 2 whether or not the message got
  // out.
  return kUsageErrorExitCode;
}

}  // namespace subscount
