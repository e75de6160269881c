/*
 * Checks the path functions on literal strings, so none of the paths need to exist on disk. In the
 * table tests SCOPED_TRACE names the input of a failing row.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace subscount {
namespace {

TEST(PathsTest, WithTrailingDelimiter) {
  // A backslash does not count as a delimiter, so the name ending in one still gets a "/".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "/"},      {"/", "/"},      {"in", "in/"},
      {"in/", "in/"}, {"a\\", "a\\/"}, {"/tmp/x", "/tmp/x/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(WithTrailingDelimiter(c.in), c.out);
  }
}

TEST(PathsTest, BareFileName) {
  EXPECT_EQ(BareFileName("/in/a.txt"), "a.txt");
  EXPECT_EQ(BareFileName("a.txt"), "a.txt");
  EXPECT_EQ(BareFileName("in/"), "");
  // A colon is an ordinary character in a Linux name.
  EXPECT_EQ(BareFileName("in/c:d.txt"), "c:d.txt");
}

TEST(PathsTest, AbsolutePath) {
  // In "../../../a" against "/home" the first ".." removes "home" and the other two find nothing
  // left to remove.
  struct Case {
    const char* path;
    const char* cwd;
    const char* out;
  } cases[] = {
      {"a.txt", "/home/u", "/home/u/a.txt"},
      {"in/a.txt", "/", "/in/a.txt"},
      {"/abs//x/./y", "/home", "/abs/x/y"},
      {"../up/a", "/home/u", "/home/up/a"},
      {"../../../a", "/home", "/a"},
      {"in/", "/w", "/w/in/"},
      {"/", "/w", "/"},
      {"", "/w", "/w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AbsolutePath(c.path, c.cwd), c.out);
  }
  // AbsolutePath keeps the slash of "in/" and this cuts it, but the root's only slash stays.
  EXPECT_EQ(DirectoryForDisplay("in/", "/w"), "/w/in");
  EXPECT_EQ(DirectoryForDisplay("/", "/w"), "/");
}

}  // namespace
}  // namespace subscount
