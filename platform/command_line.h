// ScanCommandLine: splits a program's arguments into options and operands
// the GNU way, with the C library's getopt_long.
//
// Options may come before, between or after the operands; "--" ends the
// options, and a lone "-" is an operand. A long option may be abbreviated
// to any unambiguous prefix and takes its value as "--name=VALUE" or as the
// next argument; short options may be bundled ("-qj4", "-qj 4").
//
// Not thread-safe: getopt_long keeps its state in globals, which each call
// resets before it scans.
#ifndef SUBSCOUNT_PLATFORM_COMMAND_LINE_H_
#define SUBSCOUNT_PLATFORM_COMMAND_LINE_H_

#include <span>
#include <string>
#include <vector>

namespace subscount {

struct CommandLineOption {
  const char* name;  // Long name, without "--".
  char letter;       // Short name; '\0' for a long name only.
  bool takes_value;
};

struct CommandLineItem {
  enum class Kind {
    kOption,           // |option| given; |text| is its value, if it takes one.
    kOperand,          // |text| is the operand.
    kUnknownOption,    // |text| is the argument as written ("--frob=1"), or
                       // the letter when |long_form| is false.
    kMissingValue,     // |option| came last without its value.
    kUnexpectedValue,  // |option| takes no value but got one ("--help=1").
  };
  Kind kind;
  int option = -1;         // Index into the options, for the option kinds.
  bool long_form = false;  // The option was written as "--name".
  std::string text;
};

/// Scans |arguments| (the program name excluded) against |options|, in
/// order. Scanning stops at the first error item, which is then the last.
std::vector<CommandLineItem> ScanCommandLine(
    std::span<const std::string> arguments,
    std::span<const CommandLineOption> options);

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_COMMAND_LINE_H_
