#include "input/CustomNucleicAlphabet.h"
#include <gtest/gtest.h>
TEST(CustomNucleicAlphabet, Smoke) { mok::CustomNucleicAlphabet a; EXPECT_EQ(a.charToInt("*"), 15); }
