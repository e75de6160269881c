/*
 * Turns the arguments into a CommandLine and answers those that ask for no run. ParseCommandLine
 * goes once through the items of a getopt-style scan, from left to right, fills one result and
 * returns at the first help, version or error. Checks that need the whole line follow the loop.
 * ApplySimdTarget can then still turn a run or --version into a usage error, so it belongs between
 * parsing and ReportCommandLine, which prints the answer or the error and gives the exit code.
 * kOptionTable feeds both the scan and the help text, while the effect of an option is its case in
 * the switch.
 */
#include "app/command_line.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "input/library_versions.h"
#include "platform/command_line.h"
#include "report/errors.h"
#include "report/messages.h"
#include "text/codepage.h"
#include "text/line_reader.h"
#include "text/simd_targets.h"
#include "text/wide_text.h"

#ifndef SUBSCOUNT_VERSION
#error "SUBSCOUNT_VERSION must be defined by the build"
#endif

namespace subscount {
namespace {

// getopt_long's view of the table: the same rows in the same order, so an
// item's option index is its row.
constexpr std::array<CommandLineOption, kOptionTable.size()> ScanTable() {
  std::array<CommandLineOption, kOptionTable.size()> scan{};
  for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
    // The scan needs to know only whether an option takes a value; the kind of value matters to
    // the help text alone.
    scan[i] = {kOptionTable[i].name, kOptionTable[i].letter,
               kOptionTable[i].value != OptionValue::kNone};
  }
  return scan;
}

// A compile-time constant, so the scan, LongName and Letter can use it without any initialization
// order to mind.
constexpr std::array<CommandLineOption, kOptionTable.size()> kOptions =
    ScanTable();

// |option| is a row index and is not range-checked, so this is for items that carry a known
// option. The name is the table's full one: "--jo" without a value is reported as '--jobs'.
std::string LongName(int option) {
  return std::string("--") + kOptions[static_cast<std::size_t>(option)].name;
}

// For messages about the short form, which quote the bare letter. A row without a letter would
// give a string of one NUL.
std::string Letter(int option) {
  return std::string(1, kOptions[static_cast<std::size_t>(option)].letter);
}

// A whole decimal number from 1 to kMaxJobs, digits only: from_chars takes
// no sign, blank or base prefix for an unsigned number.
bool ParseJobs(const std::string& text, unsigned& jobs) {
  unsigned value = 0;
  const char* const end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // "zero" and "" have no digits, 99999999999999999999 does not fit, "3x" stops before the end,
  // and 0 is below the range. In all these cases |jobs| keeps its old value.
  if (error != std::errc() || stop != end || value < 1 || value > kMaxJobs)
    return false;
  jobs = value;
  return true;
}

// The reader checks a line's length only where it crosses chunks, so no
// limit may be shorter than a chunk.
static_assert(kMinMaxRecord >= LineReader::kDefaultChunkSize);

// --max-record's SIZE: a whole number of bytes, or of KiB, MiB or GiB
// with a K, M or G, at least kMinMaxRecord.
bool ParseSize(const std::string& text, std::uint64_t& bytes) {
  std::uint64_t value = 0;
  const char* const end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // "M" alone has no digits and 99999999999999999999 does not fit in 64 bits; both end here,
  // before the suffix is looked at.
  if (error != std::errc() || stop == text.data())
    return false;
  unsigned shift = 0;
  if (stop != end) {
    // Stepping over the suffix lets the check for |end| below refuse whatever follows it, as in
    // "1KB". Only capitals are known, so "1k" is refused here.
    switch (*stop++) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      default:
        return false;
    }
  }
  // The bound is tested before the shift, which would otherwise drop high bits. For G it is 2^34 -
  // 1 = 17179869183; 17179869184G would be 2^64, which leaves 0 in 64 bits. Without a suffix the
  // shift is 0 and any value passes this part.
  if (stop != end || value > (UINT64_MAX >> shift) ||
      (value << shift) < kMinMaxRecord)
    return false;
  bytes = value << shift;
  return true;
}

// The error for an unknown long option: glibc's words for a prefix of more
// than one option, "unrecognized" for the rest.
std::string UnknownLongOption(const std::string& text) {
  // For "--j=2" the '=' is at 3, so one character is taken after the dashes. Without '=' find
  // gives npos, and npos - 2 is still large enough to take the whole rest.
  const std::string name = text.substr(2, text.find('=') - 2);
  std::string possibilities;
  int matches = 0;
  for (const CommandLineOption& o : kOptions) {
    // An empty name is a prefix of every option and would list the whole table.
    if (!name.empty() && std::string_view(o.name).starts_with(name)) {
      ++matches;
      possibilities += " '--" + std::string(o.name) + "'";
    }
  }
  // This message quotes the name alone, so "--j=2" is shown as '--j'; the other one quotes the
  // argument with its value, as in '--frob=3'.
  if (matches > 1) {
    return "option '--" + name +
           "' is ambiguous; possibilities:" + possibilities;
  }
  return "unrecognized option '" + text + "'";
}

// Starts from a fresh CommandLine, so nothing parsed before the error stays in the result.
CommandLine UsageError(std::string error) {
  CommandLine result;
  result.action = CommandLine::Action::kUsageError;
  result.error = std::move(error);
  return result;
}

// Help or the version on |out|: exit 0 when it went out or its reader
// closed the pipe, else 1 with the write error on |err|. The process has
// not read its locale yet, so the reason is the C library's English.
int WriteAnswer(const std::string& text, OutputStream& out, OutputStream& err) {
  const std::error_code error = out.Write(text);
  if (!error || IsReaderGone(error))
    return 0;
  std::string line = "subscount: ";
  // Encode adds to the end of |line|, so the prefix stays in front of the reason.
  Utf8CodePage().Encode(
      Format(messages::kWriteError, {ErrorReason(error, Utf8CodePage())}),
      line);
  line.push_back('\n');
  (void)err.Write(line);
  // The exit code is 1 even if |err| could not be written either, as there is no other place to
  // report to.
  return 1;
}

}  // namespace

// Because help and version return from inside the loop, the checks after it do not apply to them:
// "--null --help" is help, although --null lacks its --list.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  // The first format option given, which any other one conflicts with.
  const char* format = nullptr;
  // Gives the text of a conflict, or nothing when |option| is the first format or the same one
  // again. |format| is captured by reference and so remembers the choice from item to item. The
  // earlier option is named first: "--tot --ts" reports '--total' and '--tsv'.
  const auto choose_format = [&format](Option option) {
    const char* name = OptionRow(option).name;
    if (format != nullptr && std::string_view(format) != name) {
      return std::optional<std::string>("options '--" + std::string(format) +
                                        "' and '--" + name +
                                        "' exclude each other");
    }
    format = name;
    return std::optional<std::string>();
  };
  for (const CommandLineItem& item : ScanCommandLine(arguments, kOptions)) {
    using Kind = CommandLineItem::Kind;
    switch (item.kind) {
      case Kind::kOperand:
        result.operands.push_back(item.text);
        break;
      case Kind::kUnknownOption:
        // A long item's text still has its dashes and any "=value", which UnknownLongOption relies
        // on; a short item's text is the letter alone.
        return UsageError(item.long_form
                              ? UnknownLongOption(item.text)
                              : "invalid option -- '" + item.text + "'");
      case Kind::kMissingValue:
        return UsageError(item.long_form ? "option '" + LongName(item.option) +
                                               "' requires an argument"
                                         : "option requires an argument -- '" +
                                               Letter(item.option) + "'");
      case Kind::kUnexpectedValue:
        // Only the long form is worded here, since letters after a short option without a value
        // are read as more options, as in "-qj4".
        return UsageError("option '" + LongName(item.option) +
                          "' doesn't allow an argument");
      case Kind::kOption:
        // item.option is a row of kOptionTable, so the enumerators of Option must follow the order
        // of its rows.
        switch (static_cast<Option>(item.option)) {
          case Option::kHelp:
            result.action = CommandLine::Action::kHelp;
            return result;
          case Option::kVersion:
            result.action = CommandLine::Action::kVersion;
            return result;
          case Option::kJobs:
            // A repeated option overwrites the number: "-j 1 -j 9" gives 9.
            if (!ParseJobs(item.text, result.jobs)) {
              return UsageError("invalid number of jobs '" + item.text +
                                "': expected a whole number from 1 to " +
                                std::to_string(kMaxJobs));
            }
            break;
          case Option::kQuiet:
            result.quiet = true;
            break;
          case Option::kProgress:
            result.progress = true;
            break;
          case Option::kNoProgress:
            result.progress = false;
            break;
          case Option::kRecursive:
            result.recursive = true;
            break;
          case Option::kFollow:
            result.follow_links = true;
            break;
          case Option::kGlob:
          case Option::kIglob:
          case Option::kExclude: {
            const auto option = static_cast<Option>(item.option);
            // The role decides how Add reads the text, for instance whether a leading '!' negates.
            // The text as given is also kept, in the list of its own option.
            const GlobRole role = option == Option::kGlob ? GlobRole::kGlob
                                  : option == Option::kIglob
                                      ? GlobRole::kIglob
                                      : GlobRole::kExclude;
            // Add returns the reason why a glob is malformed, or an empty string once it has been
            // taken into the selection.
            if (std::string error = result.selection.Add(role, item.text);
                !error.empty()) {
              return UsageError(std::move(error));
            }
            (option == Option::kGlob    ? result.globs
             : option == Option::kIglob ? result.iglobs
                                        : result.excludes)
                .push_back(item.text);
            break;
          }
          case Option::kDecompress:
            result.decompress = true;
            break;
          case Option::kFiles0From:
            // An empty files0_from means that the option was not given, so an empty name would go
            // unnoticed.
            if (item.text.empty())
              return UsageError("option '--files0-from' needs a file name");
            result.files0_from = item.text;
            break;
          case Option::kMaxRecord:
            // ParseSize never yields 0, since its minimum is above that, so 0 remains free to mean
            // no limit.
            if (!ParseSize(item.text, result.max_record)) {
              return UsageError("invalid record size '" + item.text +
                                "': expected bytes, or a number with K, M or "
                                "G, of at least " +
                                std::to_string(kMinMaxRecord));
            }
            break;
          case Option::kNull:
            result.null = true;
            break;
          case Option::kJson:
          case Option::kTsv:
          case Option::kTotal:
          case Option::kList: {
            const Option option = static_cast<Option>(item.option);
            if (std::optional<std::string> error = choose_format(option))
              return UsageError(std::move(*error));
            // At most one of the four flags ends up true, because choose_format has already
            // refused a second, different format.
            result.list = result.list || option == Option::kList;
            result.json = result.json || option == Option::kJson;
            result.tsv = result.tsv || option == Option::kTsv;
            result.total = result.total || option == Option::kTotal;
            break;
          }
        }
        break;
    }
  }
  // Checked after the loop because options come in any order: "-L" may stand before the "-r" it
  // needs.
  if (result.follow_links && !result.recursive)
    return UsageError("option '--follow' (-L) needs '--recursive' (-r)");
  if (result.null && !result.list)
    return UsageError("option '--null' needs '--list'");
  // WORK_DIR is then the one operand, so that no run writes /Parse.Cfg for
  // want of one; --list writes nothing and needs none.
  if (!result.files0_from.empty() &&
      (result.operands.size() > 1 ||
       (result.operands.empty() && !result.list))) {
    return UsageError(
        "with '--files0-from', WORK_DIR is the one operand and it is "
        "required");
  }
  return result;
}

std::string UsageText() {
  std::string text =
      "Usage: subscount [OPTIONS] INPUT_DIR WORK_DIR\n"
      "Count the records of every file of INPUT_DIR in parallel and write\n"
      "the total to WORK_DIR/Parse.Cfg.\n"
      "\n"
      "  INPUT_DIR        every regular file in it is counted\n"
      "  WORK_DIR         receives Parse.Cfg\n"
      "A missing operand is \"/\"; operands after the second are ignored.\n"
      "\n"
      "Options (before, between or after the operands; \"--\" ends them):\n";
  // "  -j, --jobs=N" and its description from the 19th column; a head too
  // long for two blanks before that column keeps two blanks after it. Further
  // lines start at that column.
  constexpr std::size_t kColumn = 19;
  for (const OptionSpec& o : kOptionTable) {
    const std::size_t start = text.size();
    // Six characters either way, so that the long names line up.
    text += o.letter != '\0' ? std::string("  -") + o.letter + ", " : "      ";
    text += "--";
    text += o.name;
    if (o.value != OptionValue::kNone) {
      text += '=';
      text += OptionValueName(o.value);
    }
    const std::size_t head = text.size() - start;
    // "  -j, --jobs=N" has 14 characters and gets 5 blanks. Heads of up to 17 reach the column
    // exactly; from 18 on two blanks follow.
    text.append(head + 2 <= kColumn ? kColumn - head : 2, ' ');
    // Every newline in the help text is followed by the indent, so a description must not end with
    // one, or a line of blanks would appear.
    for (const char* c = o.help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n')
        text.append(kColumn, ' ');
    }
    text += '\n';
  }
  text +=
      "\n"
      "Exit status:\n"
      "  0  every file was counted and Parse.Cfg holds the total\n"
      "  1  the run failed; its last line says why\n"
      "  2  the command line was wrong; nothing was read or written\n"
      "\n"
      "See subscount(1) for more.\n";
  return text;
}

std::string VersionText() {
  // The target is asked for at each call, so a forced one shows only if ApplySimdTarget ran
  // before.
  std::string text = "subscount " SUBSCOUNT_VERSION "\nSIMD target: " +
                     std::string(hwy::TargetName(simd::TargetInUse())) + "\n";
  for (const LibraryVersion& library : CompressionLibraryVersions()) {
    text.append(library.name).append(" ").append(library.version).append("\n");
  }
  return text;
}

SimdTargetChoice ChooseSimdTarget(std::string_view value, std::int64_t built,
                                  std::int64_t runnable) {
  SimdTargetChoice choice;
  const std::int64_t target = simd::TargetNamed(value);
  const std::string quoted = "'" + std::string(value) + "'";
  // The order of the checks decides the reason given: a target that is neither built nor runnable
  // is reported as not in this build.
  if (target == 0) {
    choice.error = "unknown SIMD target " + quoted;
  } else if ((built & target) == 0) {
    choice.error = "SIMD target " + quoted + " is not in this build";
  } else if ((runnable & target) == 0) {
    choice.error = "this processor cannot run SIMD target " + quoted;
  } else {
    choice.target = target;
    return choice;
  }
  // What the user may choose instead, the best first.
  std::string choices;
  // rest & -rest is the lowest bit set and rest & (rest - 1) clears it. Highway gives better
  // targets lower bits, so this order is best first.
  for (std::int64_t rest = built & runnable; rest != 0; rest &= rest - 1) {
    choices += ' ';
    choices += hwy::TargetName(rest & -rest);
  }
  choice.error = std::string(kSimdTargetVariable) + ": " + choice.error +
                 "; choose one of" + choices;
  return choice;
}

void ApplySimdTarget(const char* value, CommandLine& command_line) {
  // Help and usage errors return before |value| is looked at, so a bad one neither hides the help
  // nor replaces the line's own error.
  if (command_line.action != CommandLine::Action::kRun &&
      command_line.action != CommandLine::Action::kVersion) {
    return;
  }
  if (value == nullptr || *value == '\0')
    return;
  std::int64_t runnable = 0;
  // ChooseSimdTarget wants one mask, so the listed targets are joined.
  for (const std::int64_t target : simd::ProcessorTargets()) runnable |= target;
  const SimdTargetChoice choice =
      ChooseSimdTarget(value, simd::BuiltTargets(), runnable);
  // Everything parsed is replaced by the error, and no target is forced.
  if (choice.target == 0) {
    command_line = UsageError(choice.error);
    return;
  }
  simd::ForceTarget(choice.target);
}

int ReportCommandLine(const CommandLine& command_line, OutputStream& out,
                      OutputStream& err) {
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      return WriteAnswer(UsageText(), out, err);
    case CommandLine::Action::kVersion:
      return WriteAnswer(VersionText(), out, err);
    case CommandLine::Action::kUsageError:
    case CommandLine::Action::kRun:
      break;
  }
  (void)err.Write("subscount: " + command_line.error +
                  "\nTry 'subscount --help'.\n");
  return kUsageErrorExitCode;
}

}  // namespace subscount
