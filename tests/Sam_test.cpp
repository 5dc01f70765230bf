#include "input/Sam.h"
#include <gtest/gtest.h>
TEST(Sam, Smoke) { mok::Sam s; EXPECT_TRUE(s.index.empty()); }
