/*
 * Checks the answers against the sources they are made from, the option table, the SIMD target
 * list and the completion builders, rather than against fixed text, so a new option or another
 * processor needs no change here.
 */
#include "app/internal_query.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/completion.h"
#include "app/option_table.h"
#include "text/simd_targets.h"

namespace subscount {
namespace {

// The lines of |text|, which must end with a newline.
std::vector<std::string> Lines(const std::string& text) {
  // Splitting alone would hide a missing final newline, since "a" and "a\n" both give the one line
  // "a".
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(InternalQueryTest, OptionsAreTheTableRowByRow) {
  const std::optional<std::string> answer = AnswerInternalQuery("options");
  ASSERT_TRUE(answer.has_value());
  const std::vector<std::string> rows = Lines(*answer);
  // This must stop the test on a mismatch, because the loop indexes kOptionTable by row number.
  ASSERT_EQ(rows.size(), kOptionTable.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OptionSpec& o = kOptionTable[i];
    const std::string want =
        std::string(1, o.letter != '\0' ? o.letter : '-') + "\t" + o.name +
        "\t" +
        std::string(o.value != OptionValue::kNone ? OptionValueName(o.value)
                                                  : "-");
    EXPECT_EQ(rows[i], want);
  }
}

TEST(InternalQueryTest, SimdTargetsAreTheProcessorsBestFirst) {
  const std::optional<std::string> answer = AnswerInternalQuery("simd-targets");
  ASSERT_TRUE(answer.has_value());
  std::vector<std::string> want;
  for (const std::int64_t target : simd::ProcessorTargets())
    want.emplace_back(hwy::TargetName(target));
  // Two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Lines(*answer), want);
  // Each one is a name SUBSCOUNT_SIMD_TARGET takes.
  for (const std::string& name : want)
    EXPECT_NE(simd::TargetNamed(name), 0) << name;
}

TEST(InternalQueryTest, CompletionsAndNoOtherQuery) {
  // A nullopt never equals a string, so these also check that there is an answer.
  EXPECT_EQ(AnswerInternalQuery("bash-completion"), BashCompletion());
  EXPECT_EQ(AnswerInternalQuery("zsh-completion"), ZshCompletion());
  EXPECT_EQ(AnswerInternalQuery("fish-completion"), FishCompletion());
  // Near misses in case, length and a trailing newline show that only the exact, whole name
  // matches.
  for (const char* name : {"", "Options", "options\n", "simd-target", "help",
                           "--help", "zsh", "fish-completions"}) {
    EXPECT_FALSE(AnswerInternalQuery(name).has_value()) << "[" << name << "]";
  }
}

}  // namespace
}  // namespace subscount
