// One loaded language pack, as the pack slot and a connection's profile
// hold it: the library stays mapped while any reference to it lives.
#pragma once

#include <memory>

#include "platform/library.h"
#include "ruv_pack.h"

// One loaded pack library and its HtmlConvert entry; either may be absent.
struct LanguagePack {
    platform::Library library;
    HtmlConvertFn convert = nullptr;
};
using PackRef = std::shared_ptr<const LanguagePack>;
