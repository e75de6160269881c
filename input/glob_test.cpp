#include "input/glob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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
      // Alternation, nested groups and empty alternatives.
      {"*.{tsv,csv}", "a.csv", true},
      {"*.{tsv,csv}", "sub/a.tsv", true},
      {"*.{tsv,csv}", "a.txt", false},
      {"{a,b{c,d}}.tsv", "bd.tsv", true},
      {"{a,b{c,d}}.tsv", "b.tsv", false},
      {"a{,.bak}", "a.bak", true},
      {"a{,.bak}", "a", true},
      {"{x,y}/**/*.tsv", "y/k/a.tsv", true},
      {"{x,y}/**/*.tsv", "z/k/a.tsv", false},
      // Outside a group "," and "}" are themselves.
      {"a,b}", "a,b}", true},
      // Quoting, classes and their edge cases.
      {"\\*", "*x", false},
      {"\\*", "*", true},
      {"\\[a]", "[a]", true},
      {"[]]", "]", true},
      {"[^a]b", "cb", true},
      {"[a-]", "-", true},
      {"[[:digit:]][[:upper:]]", "7Q", true},
      {"[[:digit:]][[:upper:]]", "7q", false},
      {"a?b", "a/b", false},
      {"a/[/]b", "a//b", false},
      // UTF-8: one character, however many bytes; a stray byte is one too.
      {"?.tsv", "\xC3\xA4.tsv", true},
      {"[\xC3\xA4\xC3\xB6].tsv", "\xC3\xB6.tsv", true},
      {"?.tsv", "\xFF.tsv", true},
      {"??.tsv", "\xC3\xA4.tsv", false},
      // No case folding without --iglob.
      {"*.TSV", "a.tsv", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobMatches(c.glob, c.path), c.want)
        << "glob " << c.glob << " path " << c.path;
  }
}

TEST(GlobTest, IgnoreCaseFoldsAsciiLettersOnly) {
  const struct {
    const char* glob;
    const char* path;
    bool want;
  } cases[] = {
      {"*.TSV", "a.tsv", true},        {"*.tsv", "A.TSV", true},
      {"[A-C]x", "bX", true},          {"[a-c]x", "DX", false},
      {"[[:upper:]]", "q", true},      {"SUB/**", "sub/a", true},
      {"\xC3\x84", "\xC3\xA4", false},  // No folding beyond ASCII.
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Glob> glob = Glob::Compile(c.glob, true, error);
    ASSERT_TRUE(glob.has_value()) << c.glob << ": " << error;
    EXPECT_EQ(glob->Matches(c.path), c.want)
        << "glob " << c.glob << " path " << c.path;
  }
}

TEST(GlobTest, MalformedGlobsAreRefusedWithTheirReason) {
  const struct {
    const char* glob;
    const char* reason;
  } cases[] = {
      {"", "it is empty"},
      {"/", "it is empty"},
      {"[", "'[' is not closed"},
      {"a[b", "'[' is not closed"},
      {"[]", "'[' is not closed"},
      {"[a\\", "'[' is not closed"},
      {"[[:nope:]]", "unknown character class in '[...]'"},
      {"{a,b", "'{' is not closed"},
      {"x/{a,{b}", "'{' is not closed"},
      {"\\", "a trailing '\\' quotes nothing"},
      {"a\\", "a trailing '\\' quotes nothing"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Glob::Compile(c.glob, false, error).has_value()) << c.glob;
    EXPECT_EQ(error, c.reason) << c.glob;
  }
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += '{';
  std::string error;
  EXPECT_FALSE(Glob::Compile(deep + "a", false, error).has_value());
  EXPECT_EQ(error, "'{' groups nest too deep");
}

// One match costs at most the automaton's size per character of the path
// (each state is entered once and tests one character), with no
// backtracking: a path of 200 levels that nearly matches a glob of up to
// five "**" parts stays within that bound.
TEST(GlobTest, MatchingStepsStayWithinSizeTimesPath) {
  std::string path;
  for (int i = 0; i < 200; ++i) path += "d/";
  path += "a.tsv";
  for (int stars = 1; stars <= 5; ++stars) {
    std::string glob;
    for (int i = 0; i < stars; ++i) glob += "**/d/";
    glob += "b.tsv";
    std::string error;
    const std::optional<Glob> compiled = Glob::Compile(glob, false, error);
    ASSERT_TRUE(compiled.has_value()) << error;
    const Glob::Outcome outcome = compiled->Run(path);
    EXPECT_FALSE(outcome.matched);
    const std::uint64_t bound = 2 * compiled->size() * (path.size() + 1);
    EXPECT_LE(outcome.steps, bound) << stars << " \"**\" parts";
  }
}

TEST(GlobTest, EverythingUnderADirectoryOnlyForATrailingDoubleStar) {
  const struct {
    const char* glob;
    const char* dir;
    bool want;
  } cases[] = {
      {"node/**", "node", true},        {"**/node/**", "a/b/node", true},
      {"**/node/**", "a/node/b", true}, {"node/**", "other", false},
      {"node/**/x", "node", false},     {"node/*", "node", false},
      {"node", "node", false},  // Its name matches; that is the caller's.
      {"{node,tmp}/**", "tmp", true},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Glob> glob = Glob::Compile(c.glob, false, error);
    ASSERT_TRUE(glob.has_value()) << c.glob;
    EXPECT_EQ(glob->MatchesEverythingUnder(c.dir), c.want)
        << "glob " << c.glob << " dir " << c.dir;
  }
}

}  // namespace
}  // namespace subscount
