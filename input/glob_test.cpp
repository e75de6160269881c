#include "input/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace subscount {
namespace {

TEST(GlobTest, TableOfGlobsAndPaths) {
  const struct {
    const char* glob;
    const char* path;
    bool want;
  } cases[] = {
      // Without "/": the name at any depth.
      {"*.tsv", "a.tsv", true},
      {"*.tsv", "sub/deep/a.tsv", true},
      {"*.tsv", "a.tsv.gz", false},
      {"*.tsv", "dir.tsv/readme", false},
      {"*", ".hidden", true},
      {"?.tsv", "a.tsv", true},
      {"?.tsv", "ab.tsv", false},
      {"[ab].tsv", "sub/b.tsv", true},
      {"[!ab].tsv", "sub/b.tsv", false},
      {"[a-c]*", "cat", true},
      {"README", "docs/README", true},
      {"README", "README.md", false},
      // With "/": the whole path from its start.
      {"sub/*.tsv", "sub/a.tsv", true},
      {"sub/*.tsv", "sub/deep/a.tsv", false},
      {"sub/*.tsv", "other/sub/a.tsv", false},
      {"/sub/*.tsv", "sub/a.tsv", true},
      {"*/a.tsv", "x/a.tsv", true},
      {"*/a.tsv", "a.tsv", false},
      {"s?b/a.tsv", "sub/a.tsv", true},
      // "**" as a whole part: any number of parts, none included.
      {"**/a.tsv", "a.tsv", true},
      {"**/a.tsv", "x/y/z/a.tsv", true},
      {"sub/**/*.tsv", "sub/a.tsv", true},
      {"sub/**/*.tsv", "sub/x/y/a.tsv", true},
      {"sub/**/*.tsv", "subx/a.tsv", false},
      {"sub/**", "sub/x/y/a.tsv", true},
      {"sub/**", "sub", false},
      {"sub/**", "other/a", false},
      {"**/2026-12/**", "exports/2026-12/day/a.tsv", true},
      {"**/2026-12/**", "exports/2026-11/a.tsv", false},
      {"a/**/**/b", "a/b", true},
      // "**" inside a part is "*", which stays inside the part.
      {"a**/b", "abc/b", true},
      {"a**/b", "a/c/b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobMatches(c.glob, c.path), c.want)
        << "glob " << c.glob << " path " << c.path;
  }
}

}  // namespace
}  // namespace subscount
