// Build-time and CI queries of the program about itself, asked with a
// hidden first argument that no option or operand has been:
//
//   subscount --internal-query bash-completion   the bash completion
//   subscount --internal-query zsh-completion    the zsh completion
//   subscount --internal-query fish-completion   the fish completion
//   subscount --internal-query options           kOptionTable, a line a row
//   subscount --internal-query simd-targets      the targets one may force
//
// The build writes the completions this way, the man page's test reads the
// options, and CI runs the end-to-end suite once per SIMD target listed.
// Not in --help, the man page or the completion: they are for the build.
#ifndef SUBSCOUNT_APP_INTERNAL_QUERY_H_
#define SUBSCOUNT_APP_INTERNAL_QUERY_H_

#include <optional>
#include <string>
#include <string_view>

namespace subscount {

/// The hidden first argument, followed by the query's name.
inline constexpr std::string_view kInternalQuery = "--internal-query";

/// The answer to query |name|, or nullopt when there is no such query:
///  - "bash-completion": BashCompletion(); "zsh-completion" and
///    "fish-completion": ZshCompletion() and FishCompletion().
///  - "options": per row of kOptionTable, "LETTER<TAB>NAME<TAB>VALUE\n",
///    with "-" for no letter and for no value ("j\tjobs\tN").
///  - "simd-targets": the Highway names of ProcessorTargets(), one a line,
///    the best first: what SUBSCOUNT_SIMD_TARGET accepts here.
std::optional<std::string> AnswerInternalQuery(std::string_view name);

}  // namespace subscount

#endif  // SUBSCOUNT_APP_INTERNAL_QUERY_H_
