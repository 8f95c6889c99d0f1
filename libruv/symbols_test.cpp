// The dynamic symbol table of libruv holds exactly its eight functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Global symbols that `nm -D --defined-only` lists for a library.
std::set<std::string> DefinedSymbols(const std::string& library) {
    std::set<std::string> names;
    std::string cmd = "nm -D --defined-only '" + library + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char addr[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3 && type[0] >= 'A' && type[0] <= 'Z')
            names.insert(name);
    }
    ::pclose(p);
    return names;
}

TEST(LibruvSymbols, ExportsExactlyTheEightFunctions) {
    std::set<std::string> expected = {"SendHttp",      "PushRuvBuf",   "SetRuvBuf",   "SetLogFlag",
                                      "CreateLogFile", "WriteLogFile", "WriteLogStr", "CloseLogFile"};
    EXPECT_EQ(expected, DefinedSymbols(std::string(RUV_BIN_DIR) + "/libruv.so"));
}

TEST(LibruvSymbols, ATestPackExportsOnlyHtmlConvert) {
    EXPECT_EQ(std::set<std::string>{"HtmlConvert"},
              DefinedSymbols(std::string(RUV_TEST_DIR) + "/testpack_upper.so"));
}

}  // namespace
