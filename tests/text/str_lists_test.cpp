#include "setup/text/str_lists.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { CStringArray a; EXPECT_EQ(StrSplitToArray("a,b,,c", &a, ','), 4); }
