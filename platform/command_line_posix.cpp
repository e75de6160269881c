#include <getopt.h>

#include <cstring>

#include "platform/command_line.h"

namespace subscount {
namespace {

// getopt_long's code of an option: its letter, or for one without a letter
// a code past every character's.
constexpr int kLongOnlyCode = 0x100;

int CodeOf(std::span<const CommandLineOption> options, std::size_t i) {
  return options[i].letter != '\0' ? options[i].letter
                                   : kLongOnlyCode + static_cast<int>(i);
}

int IndexOfLetter(std::span<const CommandLineOption> options, int letter) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (CodeOf(options, i) == letter)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::vector<CommandLineItem> ScanCommandLine(
    std::span<const std::string> arguments,
    std::span<const CommandLineOption> options) {
  // getopt_long wants a mutable argv with the program name first; the
  // copies keep |arguments| as they are.
  std::vector<std::string> copies;
  copies.reserve(arguments.size() + 1);
  copies.emplace_back("subscount");
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& s : copies) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  // "-" first: operands come back in place, as code 1, whatever
  // POSIXLY_CORRECT says, so nothing is permuted and every operand keeps its
  // order. ":" next: a missing value is ':' and nothing is printed.
  std::string short_options = "-:";
  std::vector<option> long_options;
  long_options.reserve(options.size() + 1);
  for (std::size_t i = 0; i < options.size(); ++i) {
    const CommandLineOption& o = options[i];
    if (o.letter != '\0') {
      short_options.push_back(o.letter);
      if (o.takes_value)
        short_options.push_back(':');
    }
    long_options.push_back({o.name,
                            o.takes_value ? required_argument : no_argument,
                            nullptr, CodeOf(options, i)});
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  std::vector<CommandLineItem> items;
  // optind 0 makes glibc start afresh, also in the middle of a bundle that
  // an earlier scan left.
  optind = 0;
  opterr = 0;
  for (;;) {
    int long_index = -1;
    const int code = getopt_long(argc, argv.data(), short_options.c_str(),
                                 long_options.data(), &long_index);
    if (code == -1)
      break;
    // The argument just consumed; for a long option it is the whole one.
    const char* last = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    const bool long_form = std::strncmp(last, "--", 2) == 0;
    CommandLineItem item{CommandLineItem::Kind::kOption, -1, false, {}};
    if (code == 1) {
      item.kind = CommandLineItem::Kind::kOperand;
      item.text = optarg;
    } else if (code == ':') {
      item.kind = CommandLineItem::Kind::kMissingValue;
      item.option = IndexOfLetter(options, optopt);
      item.long_form = long_form;
    } else if (code == '?') {
      const int known = optopt != 0 ? IndexOfLetter(options, optopt) : -1;
      if (known >= 0 && long_form) {
        item.kind = CommandLineItem::Kind::kUnexpectedValue;
        item.option = known;
        item.long_form = true;
      } else {
        item.kind = CommandLineItem::Kind::kUnknownOption;
        item.long_form = optopt == 0;
        item.text = optopt == 0 ? std::string(last)
                                : std::string(1, static_cast<char>(optopt));
      }
    } else {
      item.option = IndexOfLetter(options, code);
      item.long_form = long_index >= 0;
      if (optarg != nullptr)
        item.text = optarg;
    }
    const bool error = item.kind != CommandLineItem::Kind::kOption &&
                       item.kind != CommandLineItem::Kind::kOperand;
    items.push_back(std::move(item));
    if (error)
      return items;
  }
  for (int i = optind; i < argc; ++i) {
    items.push_back({CommandLineItem::Kind::kOperand, -1, false, argv[i]});
  }
  return items;
}

}  // namespace subscount
