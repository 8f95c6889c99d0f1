// The main of a PRIVATE_NETWORK test: the process enters its private
// network before GoogleTest (or anything else) starts a thread; when it
// cannot, the tests that need it skip with the reason.
#include <gtest/gtest.h>

#include "testsupport/private_network.h"

int main(int argc, char** argv) {
    testsupport::EnterPrivateNetwork(testsupport::PrivateHostNames(), nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
