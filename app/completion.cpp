#include "app/completion.h"

#include <cstddef>
#include <string>
#include <vector>

#include "app/option_table.h"

namespace subscount {
namespace {

// An option's forms as a shell pattern or word list: "-j | --jobs" with
// " | ", "-j --jobs" with " ".
std::string Forms(const OptionSpec& o, const char* between) {
  std::string forms;
  if (o.letter != '\0') {
    forms += '-';
    forms += o.letter;
    forms += between;
  }
  forms += "--";
  forms += o.name;
  return forms;
}

// The case arm for the options whose value is |value|, or "" when none is.
std::string ValueArm(OptionValue value, const char* comment, const char* body) {
  std::string patterns;
  for (const OptionSpec& o : kOptionTable) {
    if (o.value != value)
      continue;
    if (!patterns.empty())
      patterns += " | ";
    patterns += Forms(o, " | ");
  }
  if (patterns.empty())
    return "";
  return "    " + patterns + ")\n      # " + comment + "\n" + body +
         "      return 0\n      ;;\n";
}

// Every option's forms, then "--", as words in lines of at most 72
// columns; the first line starts at column |indent| too.
std::string WordLines(std::size_t indent) {
  std::vector<std::string> words;
  for (const OptionSpec& o : kOptionTable) {
    if (o.letter != '\0')
      words.push_back(std::string("-") + o.letter);
    words.push_back(std::string("--") + o.name);
  }
  words.emplace_back("--");
  constexpr std::size_t kWidth = 72;
  std::string lines;
  std::size_t column = indent;
  bool line_start = true;
  for (const std::string& word : words) {
    if (!line_start && column + 1 + word.size() > kWidth) {
      lines += '\n';
      lines.append(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      lines += ' ';
      ++column;
    }
    lines += word;
    column += word.size();
    line_start = false;
  }
  return lines;
}

}  // namespace

std::string BashCompletion() {
  std::string script =
      "# bash completion for subscount: its options, and directories for "
      "the two\n"
      "# operands. Works with or without the bash-completion package.\n"
      "# Made by \"subscount --internal-query bash-completion\" from the "
      "program's\n"
      "# option table at build time; changes belong in app/option_table.h.\n"
      "_subscount() {\n"
      "  local cur prev word i\n"
      "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "  prev=\"\"\n"
      "  if [ \"$COMP_CWORD\" -gt 0 ]; then\n"
      "    prev=\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
      "  fi\n"
      "  COMPREPLY=()\n"
      "\n"
      "  case \"$prev\" in\n";
  script += ValueArm(OptionValue::kCount,
                     "A job count: offer 1 up to the number of processors.",
                     "      local n\n"
                     "      n=$(nproc 2>/dev/null || echo 1)\n"
                     "      mapfile -t COMPREPLY < <(compgen -W \"$(seq 1 "
                     "\"$n\")\" -- \"$cur\")\n");
  script += ValueArm(OptionValue::kGlob, "A glob: nothing to offer.", "");
  script += ValueArm(OptionValue::kSize, "A size: nothing to offer.", "");
  script +=
      "  esac\n"
      "\n"
      "  # After \"--\" every word is an operand.\n"
      "  local options_ended=0\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    word=\"${COMP_WORDS[i]}\"\n"
      "    if [ \"$word\" = \"--\" ]; then\n"
      "      options_ended=1\n"
      "      break\n"
      "    fi\n"
      "  done\n"
      "\n"
      "  if [ \"$options_ended\" -eq 0 ] && [[ \"$cur\" == -* ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W \\\n"
      "      \"";
  script += WordLines(7);
  script +=
      "\" -- \"$cur\")\n"
      "    return 0\n"
      "  fi\n"
      "\n"
      "  compopt -o filenames 2>/dev/null\n"
      "  mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
      "  return 0\n"
      "}\n"
      "complete -F _subscount subscount\n";
  return script;
}

}  // namespace subscount
