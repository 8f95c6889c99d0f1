// The registry's wake-up registrations on real loopback sockets: the one
// EndConnections shuts down is the socket a registration stands for now,
// wherever it has been moved, and none that was given up.
#include "ruv/engine/connection_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "testsupport/support.h"

namespace {
using namespace std::chrono_literals;

TEST(ConnectionRegistry, AMovedRegistrationStillWakes) {
    testsupport::TcpPair moved = testsupport::MakeTcpPair();
    testsupport::TcpPair givenUp = testsupport::MakeTcpPair();

    ShutdownOnEnd held;
    {
        ShutdownOnEnd first(moved.server.get());
        ShutdownOnEnd second(std::move(first));
        held = std::move(second);
    }  // the moved-from ones go here, and must not take the registration along
    ShutdownOnEnd dropped(givenUp.server.get());
    dropped = ShutdownOnEnd();

    ASSERT_TRUE(EndConnections(100ms));
    EXPECT_TRUE(testsupport::PeerClosed(moved.client.get(), 2000));
    EXPECT_FALSE(testsupport::PeerClosed(givenUp.client.get(), 200));
    EXPECT_TRUE(ConnectionsEnding());
}

}  // namespace
