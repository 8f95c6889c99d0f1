// Content types of local files, by the file name's extension.
#pragma once

#include <string_view>

#include "ruv_records.h"

namespace fileserver {

struct ContentType {
    std::u16string_view extension;  // with its ".", compared without regard to case
    std::string_view headerLine;    // the Content-Type line sent
    ContentMode mode;               // how the body is sent
};

// The type of `path` by the text from its last "." to its end (in
// "/dir.old/file" that is ".old/file"); application/octet-stream, sent
// unchanged, for any extension not in the table and for none.
const ContentType& ContentTypeFor(std::u16string_view path);

}  // namespace fileserver
