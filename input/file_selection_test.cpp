/*
 * Checks how FileSelection combines its globs, through its own methods and lists, without a file
 * system. A selection is checked between additions, so the order of the lines matters: an
 * expectation holds for the globs added above it.
 */
#include "input/file_selection.h"

#include <gtest/gtest.h>

namespace subscount {
namespace {

TEST(FileSelectionTest, SelectsByGlobsWithExcludesWinning) {
  FileSelection selection;
  EXPECT_TRUE(selection.Selects("any/thing"));
  EXPECT_EQ(selection.Add(GlobRole::kGlob, "*.tsv"), "");
  EXPECT_EQ(selection.Add(GlobRole::kGlob, "keep/**"), "");
  EXPECT_EQ(selection.Add(GlobRole::kExclude, "*.bak.tsv"), "");
  EXPECT_TRUE(selection.Selects("a/b.tsv"));
  EXPECT_TRUE(selection.Selects("keep/x/readme"));
  EXPECT_FALSE(selection.Selects("a/readme"));
  // "*.tsv" matches this name as well; the exclude wins.
  EXPECT_FALSE(selection.Selects("a/b.bak.tsv"));
}

TEST(FileSelectionTest, NegatedGlobsExcludeAndCountNotAsPositive) {
  FileSelection selection;
  EXPECT_EQ(selection.Add(GlobRole::kGlob, "!*.csv"), "");
  // Only "!" globs: every other file is counted.
  EXPECT_TRUE(selection.Selects("a.tsv"));
  EXPECT_FALSE(selection.Selects("sub/a.csv"));
  EXPECT_EQ(selection.Add(GlobRole::kIglob, "*.TSV"), "");
  EXPECT_TRUE(selection.Selects("a.tsv"));
  // Counted until "*.TSV" came in: once there is a positive glob, a file has to match one.
  EXPECT_FALSE(selection.Selects("readme"));
  EXPECT_EQ(selection.Add(GlobRole::kIglob, "!A.*"), "");
  EXPECT_FALSE(selection.Selects("a.tsv"));
  EXPECT_TRUE(selection.Selects("b.tsv"));
}

TEST(FileSelectionTest, ExcludesThatMatchADirectoryPruneIt) {
  FileSelection selection;
  EXPECT_FALSE(selection.Prunes("node"));
  EXPECT_EQ(selection.Add(GlobRole::kGlob, "node"), "");  // Positive: no.
  EXPECT_FALSE(selection.Prunes("node"));
  EXPECT_EQ(selection.Add(GlobRole::kExclude, "node"), "");
  EXPECT_EQ(selection.Add(GlobRole::kGlob, "!tmp/**"), "");
  EXPECT_EQ(selection.Add(GlobRole::kExclude, "a/cache"), "");
  const struct {
    const char* dir;
    bool pruned;
  } cases[] = {
      {"node", true},   {"x/y/node", true}, {"nodes", false},   {"tmp", true},
      {"x/tmp", false}, {"a/cache", true},  {"b/cache", false}, {"a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selection.Prunes(c.dir), c.pruned) << c.dir;
}

TEST(FileSelectionTest, AMalformedGlobIsNotAdded) {
  FileSelection selection;
  EXPECT_EQ(selection.Add(GlobRole::kGlob, "a["),
            "invalid glob 'a[': '[' is not closed");
  EXPECT_EQ(selection.Add(GlobRole::kExclude, ""),
            "invalid glob '': it is empty");
  EXPECT_TRUE(selection.includes.empty());
  EXPECT_TRUE(selection.excludes.empty());
}

}  // namespace
}  // namespace subscount
