// Shell completion scripts for bash, zsh and fish, made from kOptionTable:
// the build writes them with "subscount --internal-query bash-completion"
// (zsh-completion, fish-completion; app/internal_query.h), and they are
// installed from there.
#ifndef SUBSCOUNT_APP_COMPLETION_H_
#define SUBSCOUNT_APP_COMPLETION_H_

#include <string>

namespace subscount {

/// The bash completion: every option's short and long form after a "-"
/// (until "--"), what each option's value may be (OptionValue), and
/// directories, never files, for the operands. Works with or without the
/// bash-completion package. Ends with a newline.
std::string BashCompletion();

/// The zsh completion, a "#compdef subscount" function for zsh's
/// completion system: every option with its --help text (a GLOB option
/// repeatable, help and version alone), what each value may be, and
/// directories for the two operands. Ends with a newline.
std::string ZshCompletion();

/// The fish completion: every option with its --help text, what each
/// value may be, and directories, never files, for the operands. Ends
/// with a newline.
std::string FishCompletion();

}  // namespace subscount

#endif  // SUBSCOUNT_APP_COMPLETION_H_
