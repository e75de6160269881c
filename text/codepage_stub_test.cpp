/*
 * Passes whenever GoogleTest compiles, links and runs; it exercises no conversion code.
 */
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { EXPECT_EQ(1 + 1, 2); }
