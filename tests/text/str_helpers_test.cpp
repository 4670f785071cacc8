#include "setup/text/str_helpers.h"
#include <gtest/gtest.h>
TEST(Placeholder2, Builds) { EXPECT_STREQ(StrField("a | b |c", "|", 2), "b"); }
