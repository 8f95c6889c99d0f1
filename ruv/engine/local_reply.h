// The engine's side of the local file server's converted replies: a local
// HTML or text file reaches the converter a proxied page of the same bytes
// would (its byte-order mark, an HTML file's <meta>, the UTF-8 sniff, else
// the active pack; a file has no Content-Type charset).
#pragma once

#include <memory>
#include <string_view>

#include "packs/unicode/output_form.h"
#include "ruv/fileserver/fileserver.h"
#include "ruv_records.h"

// ReplyHooks::startText, with the browser's output form (szOutput): in a
// charset form the header's Content-Type and an HTML file's <meta>
// charsets name it, as a proxied page's do. With bCharsetRouting off the
// active pack converts every body and nothing is held, as before the
// charset choice.
std::unique_ptr<TextReply> StartLocalText(int socket, ResponseState* response, RuvBuf* out, std::string_view header,
                                          const unicodeconv::OutputForm& form);
