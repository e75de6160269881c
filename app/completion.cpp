/*
 * Turns the rows of kOptionTable into three shell scripts, each returned as one string. Every
 * builder writes a fixed head, walks the table for the part that depends on the options, and then
 * adds whatever fixed text closes the script. The table supplies letters, names, value kinds and
 * help texts, so a new option with an existing value kind needs no edit here. A new value kind
 * does: it has to be handled in ZshOptspecs, in the switch of FishCompletion and as a ValueArm
 * call in BashCompletion.
 */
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
  // The separator is added only together with a letter, so an option without one gives just
  // "--name", with nothing dangling in front.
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
  // The body must be empty or end with a newline, because "return 0" is appended right after it.
  // That return leaves _subscount before the option and operand code further down, so an empty
  // body means that nothing is offered.
  std::string patterns;
  for (const OptionSpec& o : kOptionTable) {
    if (o.value != value)
      continue;
    if (!patterns.empty())
      patterns += " | ";
    patterns += Forms(o, " | ");
  }
  // An arm with no pattern before its ")" would be a bash syntax error that breaks the whole
  // script, so the arm is left out.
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
    // The 1 is the blank before the word. At column 60 a word of 11 characters still fits (60 + 1
    // + 11 = 72), while one of 12 moves to the next line. A word too long for any line is still
    // written, alone, since the first word of a line is never wrapped.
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

// The options that replace the console lines, which exclude one another.
bool IsOutputFormat(Option option) {
  // Only the zsh script uses this grouping. A format missing here would exclude just its own forms
  // there, and would still be offered beside the others.
  return option == Option::kJson || option == Option::kTsv ||
         option == Option::kTotal || option == Option::kList;
}

// An option's --help text on one line: its lines joined by blanks.
std::string OneLineHelp(const OptionSpec& o) {
  std::string text = o.help;
  for (char& c : text) {
    if (c == '\n')
      c = ' ';
  }
  return text;
}

// |text| inside a shell's single quotes: each ' closes the quotes, is
// written as \', and opens them again.
std::string SingleQuoted(const std::string& text) {
  // For example, don't becomes 'don'\''t'.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// |text| as the [description] of a zsh _arguments optspec, in which a bracket
// must be escaped.
std::string ZshDescription(const std::string& text) {
  // The backslash is escaped too, or one in the help text would be read as escaping the character
  // after it. This goes before SingleQuoted: the shell strips the quotes first, and _arguments
  // then sees these backslashes.
  std::string escaped;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == '\\')
      escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The _arguments optspec of one option (before shell quoting), or of each of
// its forms: "(-j --jobs)-j+[count at most...]:N:_subscount_jobs".
std::vector<std::string> ZshOptspecs(const OptionSpec& o) {
  // The prefix that tells _arguments what to stop offering once this option is on the line. Help
  // and version are tested first, so they get the widest exclusion whatever their value kind.
  std::string exclusion;
  if (o.option == Option::kHelp || o.option == Option::kVersion) {
    exclusion = "(- *)";  // Nothing else is completed beside them.
  } else if (o.value == OptionValue::kGlob) {
    exclusion = "*";  // Repeatable.
  } else if (IsOutputFormat(o.option)) {
    // Once one format is given, none of them is offered again.
    for (const OptionSpec& other : kOptionTable) {
      // The option itself is one of the formats found, so the list is never empty and the ")"
      // below always has its "(".
      if (IsOutputFormat(other.option))
        exclusion += (exclusion.empty() ? "(" : " ") + Forms(other, " ");
    }
    exclusion += ")";
  } else {
    // Both forms are listed, so that after -j neither -j nor --jobs is offered again.
    exclusion = "(" + Forms(o, " ") + ")";
  }
  // The part after the description is ":message:action". An action of one blank shows the message
  // but offers no matches, which suits values that can't be guessed.
  std::string value;
  switch (o.value) {
    case OptionValue::kNone:
      break;
    case OptionValue::kCount:
      value = ":N:_subscount_jobs";
      break;
    case OptionValue::kGlob:
      value = ":GLOB: ";
      break;
    case OptionValue::kFile:
      value = ":FILE:_files";
      break;
    case OptionValue::kSize:
      value = ":SIZE: ";
      break;
  }
  const std::string description = "[" + ZshDescription(OneLineHelp(o)) + "]";
  std::vector<std::string> optspecs;
  if (o.letter != '\0') {
    // The "+" lets the value follow in the same word or the next one, as in -j4 or -j 4. The "="
    // of the long form below does the same for --jobs=4 and --jobs 4.
    optspecs.push_back(exclusion + "-" + o.letter +
                       (o.value != OptionValue::kNone ? "+" : "") +
                       description + value);
  }
  optspecs.push_back(exclusion + "--" + o.name +
                     (o.value != OptionValue::kNone ? "=" : "") + description +
                     value);
  return optspecs;
}

}  // namespace

std::string ZshCompletion() {
  // The name _subscount_jobs must stay the one ZshOptspecs writes as an action. With -s
  // single-letter options may be stacked in one word, and with -S no option is completed after
  // "--".
  std::string script =
      "#compdef subscount\n"
      "# zsh completion for subscount: its options, and directories for the "
      "two\n"
      "# operands. Made by \"subscount --internal-query zsh-completion\" "
      "from the\n"
      "# program's option table at build time; changes belong in\n"
      "# app/option_table.h.\n"
      "\n"
      "# A job count: 1 up to the number of processors.\n"
      "_subscount_jobs() {\n"
      "  local n\n"
      "  n=$(nproc 2>/dev/null || echo 1)\n"
      "  compadd -- $(seq 1 \"$n\")\n"
      "}\n"
      "\n"
      "_subscount() {\n"
      "  _arguments -s -S \\\n";
  // Each optspec line ends in a backslash, so the _arguments command stays open until the operand
  // lines that follow the loop; the last of those has none.
  for (const OptionSpec& o : kOptionTable) {
    for (const std::string& optspec : ZshOptspecs(o))
      script += "    " + SingleQuoted(optspec) + " \\\n";
  }
  // When zsh autoloads the file as the body of _subscount, the first call only defines the
  // functions, so the script then has to call the real one itself. When the file is sourced
  // instead, it registers the function with compdef.
  script +=
      "    '1:INPUT_DIR:_files -/' \\\n"
      "    '2:WORK_DIR:_files -/'\n"
      "}\n"
      "\n"
      "if [ \"$funcstack[1]\" = _subscount ]; then\n"
      "  _subscount \"$@\"\n"
      "else\n"
      "  compdef _subscount subscount\n"
      "fi\n";
  return script;
}

std::string FishCompletion() {
  std::string script =
      "# fish completion for subscount: its options, and directories, never "
      "files,\n"
      "# for the two operands. Made by \"subscount --internal-query "
      "fish-completion\"\n"
      "# from the program's option table at build time; changes belong in\n"
      "# app/option_table.h.\n"
      "complete -c subscount -f -a '(__fish_complete_directories "
      "(commandline -ct))'\n";
  for (const OptionSpec& o : kOptionTable) {
    script += "complete -c subscount";
    if (o.letter != '\0') {
      script += " -s ";
      script += o.letter;
    }
    script += " -l ";
    script += o.name;
    // The script's first command turns file names off with -f. Here -x requires a value and offers
    // no files, while -r -F requires one and turns files back on for this option alone.
    switch (o.value) {
      case OptionValue::kNone:
        break;
      case OptionValue::kCount:
        script += " -x -a '(seq 1 (nproc 2>/dev/null; or echo 1))'";
        break;
      case OptionValue::kGlob:
        script += " -x";
        break;
      case OptionValue::kFile:
        script += " -r -F";
        break;
      case OptionValue::kSize:
        script += " -x";
        break;
    }
    script += " -d " + SingleQuoted(OneLineHelp(o)) + "\n";
  }
  return script;
}

std::string BashCompletion() {
  // The script guards the index because COMP_CWORD - 1 would be -1 at word 0, which bash takes as
  // the last word.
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
  // These arms fill the case on the previous word. OptionValue::kNone gets no arm, so after an
  // option without a value the script goes on to options and operands.
  script += ValueArm(OptionValue::kCount,
                     "A job count: offer 1 up to the number of processors.",
                     "      local n\n"
                     "      n=$(nproc 2>/dev/null || echo 1)\n"
                     "      mapfile -t COMPREPLY < <(compgen -W \"$(seq 1 "
                     "\"$n\")\" -- \"$cur\")\n");
  script += ValueArm(OptionValue::kGlob, "A glob: nothing to offer.", "");
  script += ValueArm(OptionValue::kSize, "A size: nothing to offer.", "");
  script +=
      ValueArm(OptionValue::kFile, "A file: offer files.",
               "      compopt -o filenames 2>/dev/null\n"
               "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n");
  // The scan stops before the word being completed, so a "--" still being typed ends nothing. In
  // "subscount -- -x" with the cursor on -x, word 1 is "--" and directories are offered.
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
  // The 7 is the width of the six blanks and the opening quote just written. Change both together,
  // or the lines lose their alignment and their width limit.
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
