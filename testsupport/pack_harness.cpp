/*
 * Loads a pack library from the build's program directory and runs its HtmlConvert over a loopback
 * TCP connection. ConvertOnSocket has the runs converted onto the server end, shuts it for writing
 * and collects what arrives at the client end. One ResponseState and the caller's RuvBuf serve the
 * whole sequence, so what a pack leaves in them carries over from one run to the next.
 */
#include "testsupport/pack_harness.h"

#include <sys/socket.h>

#include <stdexcept>

#include "testsupport/support.h"

namespace testsupport {

PackLibrary::PackLibrary(const std::string& fileName)
    : library_(platform::LoadLibrary(std::string(RUV_BIN_DIR) + "/" + fileName)) {
    // convert_ stays null when the library did not load or lacks the symbol; loaded() is false in
    // both cases.
    if (library_.loaded()) convert_ = reinterpret_cast<HtmlConvertFn>(library_.symbol("HtmlConvert"));
}

std::string ConvertOnSocket(HtmlConvertFn convert, RuvBuf& out, ContentMode mode,
                            const std::vector<std::string>& runs, std::vector<int>* results) {
    TcpPair pair = MakeTcpPair();
    ResponseState response = NewResponseState(mode);
    for (const std::string& run : runs) {
        int result = convert(pair.server.get(), &response, &out,
                             reinterpret_cast<const unsigned char*>(run.data()), static_cast<int>(run.size()));
        if (results != nullptr) results->push_back(result);
    }
    ::shutdown(pair.server.get(), SHUT_WR);
    std::string received = ReadAll(pair.client.get());
    // The browser side goes first, so neither close waits for the other.
    pair.client.reset();
    return received;
}

std::string ConvertOnSocket(HtmlConvertFn convert, RuvBuf& out, ContentMode mode, std::string_view run) {
    return ConvertOnSocket(convert, out, mode, std::vector<std::string>{std::string(run)});
}

std::string ReadFixture(const std::string& name) {
    std::string data = ReadFile(std::string(RUV_SOURCE_DIR) + "/packs/testdata/" + name);
    // An empty fixture is treated like a missing one.
    if (data.empty()) throw std::runtime_error("missing fixture " + name);
    return data;
}

}  // namespace testsupport
