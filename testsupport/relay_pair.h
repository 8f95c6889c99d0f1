// One answer's relay between two loopback socket pairs, for the tests that
// drive ResponseRelay step by step: the test writes as the origin on
// upstream.server and reads as the browser on browser.client.
#pragma once

#include "ruv/engine/response_relay.h"
#include "ruv/engine/upstream.h"
#include "testsupport/support.h"

namespace testsupport {

struct RelayPair {
    TcpPair browser = MakeTcpPair();
    TcpPair upstream = MakeTcpPair();
    RuvBuf out = NewRuvBuf();
    ResponseState response = NewResponseState();
    PlainStream origin{upstream.client.get()};
    ResponseRelay relay{browser.server.get(), out, response};
};

}  // namespace testsupport
