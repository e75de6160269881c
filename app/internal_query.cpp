/*
 * Maps a query name to generated text, either from a completion builder or from rows put together
 * here; nullopt marks an unknown name, which keeps it distinct from an empty answer.
 */
#include "app/internal_query.h"

#include <cstdint>

#include "app/completion.h"
#include "app/option_table.h"
#include "text/simd_targets.h"

namespace subscount {

std::optional<std::string> AnswerInternalQuery(std::string_view name) {
  if (name == "bash-completion")
    return BashCompletion();
  if (name == "zsh-completion")
    return ZshCompletion();
  if (name == "fish-completion")
    return FishCompletion();
  if (name == "options") {
    std::string rows;
    for (const OptionSpec& o : kOptionTable) {
      // The "-" placeholders keep three filled columns in every row, so a reader can split at the
      // tabs.
      rows += o.letter != '\0' ? o.letter : '-';
      rows += '\t';
      rows += o.name;
      rows += '\t';
      rows += o.value != OptionValue::kNone ? OptionValueName(o.value) : "-";
      rows += '\n';
    }
    return rows;
  }
  if (name == "simd-targets") {
    std::string names;
    for (const std::int64_t target : simd::ProcessorTargets()) {
      names += hwy::TargetName(target);
      names += '\n';
    }
    return names;
  }
  return std::nullopt;
}

}  // namespace subscount
