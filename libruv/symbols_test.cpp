// The dynamic symbol table of libruv holds exactly its nine functions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/symbols.h"

namespace {

// Both tests ask for the names a built shared library defines in its dynamic symbol table and
// compare them as a whole set, so order plays no part.
std::set<std::string> DefinedSymbols(const std::string& library) {
    return testsupport::DynamicSymbols(library, testsupport::Symbols::Defined);
}

TEST(LibruvSymbols, ExportsExactlyItsFunctions) {
    std::set<std::string> expected = {"SendHttp",      "PushRuvBuf",   "SetRuvBuf",   "SetLogFlag",  "CreateLogFile",
                                      "WriteLogFile",  "WriteLogStr",  "CloseLogFile", "SetSendPause",
                                      "GatherHttp",    "FlushHttp",    "SetThreadSendPause"};
    // Equality fails both ways: when a listed function is no longer exported, and when an extra
    // symbol leaks out.
    EXPECT_EQ(expected, DefinedSymbols(std::string(RUV_BIN_DIR) + "/libruv.so"));
}

TEST(LibruvSymbols, ATestPackExportsOnlyHtmlConvert) {
    // The pack must already be built in RUV_TEST_DIR.
    EXPECT_EQ(std::set<std::string>{"HtmlConvert"},
              DefinedSymbols(std::string(RUV_TEST_DIR) + "/testpack_upper.so"));
}

}  // namespace
