// Shell completion scripts, made from kOptionTable: the build writes them
// with "subscount --internal-query bash-completion" (app/internal_query.h),
// and they are installed from there.
#ifndef SUBSCOUNT_APP_COMPLETION_H_
#define SUBSCOUNT_APP_COMPLETION_H_

#include <string>

namespace subscount {

/// The bash completion: every option's short and long form after a "-"
/// (until "--"), what each option's value may be (OptionValue), and
/// directories, never files, for the operands. Works with or without the
/// bash-completion package. Ends with a newline.
std::string BashCompletion();

}  // namespace subscount

#endif  // SUBSCOUNT_APP_COMPLETION_H_
