#include <gtest/gtest.h>
#include "markdown/converter.hpp"
TEST(Converter, Smoke) { EXPECT_EQ(markdown::convert("<p>x</p>"), "x\n"); }
