// Language packs as ruv uses them: the built library loaded by path, and
// HtmlConvert called on the proxy's side of a real loopback connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/library.h"
#include "ruv_pack.h"
#include "ruv_records.h"

namespace testsupport {

// A pack library from the build's program directory, e.g. "ruvjpn.so".
class PackLibrary {
public:
    explicit PackLibrary(const std::string& fileName);
    bool loaded() const { return library_.loaded() && convert_ != nullptr; }
    HtmlConvertFn convert() const { return convert_; }
    void* symbol(const char* name) const { return library_.symbol(name); }

private:
    platform::Library library_;
    HtmlConvertFn convert_ = nullptr;
};

// Calls `convert` once per run, in order, with `out` and a ResponseState in
// `mode`, on one end of a fresh TCP connection; then shuts that end and
// returns everything the other end (the browser) received. `results`, when
// given, gets each call's result.
std::string ConvertOnSocket(HtmlConvertFn convert, RuvBuf& out, ContentMode mode,
                            const std::vector<std::string>& runs, std::vector<int>* results = nullptr);

// The same for one run.
std::string ConvertOnSocket(HtmlConvertFn convert, RuvBuf& out, ContentMode mode, std::string_view run);

// A fixture page of packs/testdata, as bytes.
std::string ReadFixture(const std::string& name);

}  // namespace testsupport
