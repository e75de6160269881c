#include "input/file_selection.h"

#include <gtest/gtest.h>

namespace subscount {
namespace {

TEST(FileSelectionTest, SelectsByGlobsWithExcludesWinning) {
  FileSelection selection;
  EXPECT_TRUE(selection.Selects("any/thing"));
  selection.globs = {"*.tsv", "keep/**"};
  selection.excludes = {"*.bak.tsv"};
  EXPECT_TRUE(selection.Selects("a/b.tsv"));
  EXPECT_TRUE(selection.Selects("keep/x/readme"));
  EXPECT_FALSE(selection.Selects("a/readme"));
  EXPECT_FALSE(selection.Selects("a/b.bak.tsv"));
}

}  // namespace
}  // namespace subscount
