// Test pack: converts slowly (a few milliseconds per call), so that a pack
// switch is sure to happen while connections are inside it. It writes its
// own marker "[slow]" before the bytes so a test can tell packs apart, and
// counts the calls in flight in a global that the unload would invalidate.
#include <atomic>
#include <chrono>
#include <thread>

#include "libruv.h"
#include "ruv_pack.h"

namespace {
std::atomic<int> inFlight{0};
}

extern "C" int HtmlConvert(int socket, ResponseState*, RuvBuf* out, const unsigned char* bytes, int count) {
    inFlight.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int ok = SetRuvBuf(socket, out, "[slow]", 6) && SetRuvBuf(socket, out, reinterpret_cast<const char*>(bytes), count);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    inFlight.fetch_sub(1);
    return ok && PushRuvBuf(socket, out);
}
