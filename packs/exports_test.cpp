// The dynamic symbol tables of the pack libraries: what each exports, and
// what it takes from libruv. ELF has no ordinals, so names are the contract.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/symbols.h"

namespace {

// The dynamic symbols of a library of the program directory, defined ones
// or undefined ones.
std::set<std::string> DynamicSymbols(const std::string& file, bool defined) {
    return testsupport::DynamicSymbols(RUV_BIN_DIR "/" + file,
                                       defined ? testsupport::Symbols::Defined : testsupport::Symbols::Undefined);
}

// Functions of the C and C++ runtime (and of a sanitizer runtime) are fine;
// anything else a library defines is part of its interface.
std::set<std::string> Interface(const std::set<std::string>& defined) {
    std::set<std::string> own;
    for (const std::string& name : defined)
        if (!name.starts_with("_") && name != "") own.insert(name);
    return own;
}

std::set<std::string> FromLibruv(const std::string& file) {
    std::set<std::string> libruv = DynamicSymbols("libruv.so", true);
    std::set<std::string> taken;
    for (const std::string& name : DynamicSymbols(file, false))
        if (libruv.count(name) != 0) taken.insert(name);
    return taken;
}

TEST(PackExports, EachPackExportsExactlyItsEntries) {
    using Names = std::set<std::string>;
    EXPECT_EQ(Interface(DynamicSymbols("ruvjpn.so", true)), (Names{"HtmlConvert"}));
    EXPECT_EQ(Interface(DynamicSymbols("ruvgb.so", true)), (Names{"HtmlConvert", "b5towc"}));
    EXPECT_EQ(Interface(DynamicSymbols("ruvbig5.so", true)), (Names{"HtmlConvert", "b5towc"}));
    EXPECT_EQ(Interface(DynamicSymbols("libsjmap.so", true)), (Names{"sjis2unicode"}));
}

TEST(PackExports, PacksTakeOnlyTheBufferFunctionsFromLibruv) {
    using Names = std::set<std::string>;
    for (const char* pack : {"ruvjpn.so", "ruvgb.so", "ruvbig5.so"})
        EXPECT_EQ(FromLibruv(pack), (Names{"PushRuvBuf", "SetRuvBuf"})) << pack;
    EXPECT_EQ(DynamicSymbols("ruvjpn.so", false).count("sjis2unicode"), 1u);
    EXPECT_EQ(DynamicSymbols("ruvgb.so", false).count("sjis2unicode"), 0u);
}

}  // namespace
