// The sink of a pack library: the connection's RuvBuf, through libruv.
#pragma once

#include "libruv.h"
#include "ruv_records.h"

namespace packframe {

struct RuvBufSink {
    int socket;
    RuvBuf* out;

    bool Append(const char* bytes, int n) { return SetRuvBuf(socket, out, bytes, n) != 0; }
    bool Push() { return PushRuvBuf(socket, out) != 0; }
};

}  // namespace packframe
