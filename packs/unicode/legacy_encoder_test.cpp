#include <gtest/gtest.h>
TEST(LegacyEncoder, Placeholder) {}
