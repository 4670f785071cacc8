#include "setup/text/message_pump.h"
#include <gtest/gtest.h>
TEST(Placeholder3, Builds) { PumpMessages(); }
