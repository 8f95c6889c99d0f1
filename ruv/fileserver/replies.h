// The fixed texts of the local file server (its error pages are with the
// engine's, in ruv/texts/fixed_texts.h) and the room of the
// working areas of one request.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace fileserver {

constexpr std::string_view kReplyStart = "HTTP/1.0 200 OK\r\nServer: Ruv 0.8\r\n";
constexpr std::string_view kHtmlReplyStart =
    "HTTP/1.0 200 OK\r\nServer: Ruv 0.8\r\nContent-Type: text/html\r\n\r\n";
constexpr std::string_view kHeaderEnd = "\r\n";
constexpr std::string_view kListingEnd = "</PRE></BODY></HTML>";
static_assert(kReplyStart.size() == 34);
static_assert(kHtmlReplyStart.size() == 61);
static_assert(kListingEnd.size() == 20);

// The formatted texts, around the text put into them.
constexpr std::u16string_view kLengthLineStart = u"Content-Length: ";
constexpr std::u16string_view kLengthLineEnd = u"\r\n";
constexpr std::u16string_view kHeadingStart = u"<HTML><BODY><H1>Index of ";
constexpr std::u16string_view kHeadingEnd = u"</H1><HR><PRE>";
constexpr std::u16string_view kRedirectStart = u"HTTP/1.0 301 MOVED\r\nLocation: http://localhost";
constexpr std::u16string_view kRedirectEnd = u"/\r\n\r\n";

// Room of the working areas, terminator included: UTF-16 units for wide
// text, bytes for multibyte text. Text that does not fit is refused.
constexpr std::size_t kDecodedPathRoom = 512;    // also the heading and the redirect
constexpr std::size_t kIndexCandidateRoom = 260; // path + index file name
constexpr std::size_t kChunkRoom = 512;          // a file read; multibyte heading and redirect
constexpr std::size_t kLengthLineRoom = 128;     // the Content-Length header field, multibyte
constexpr std::size_t kLinkTargetRoom = 260;     // one entry's link target
constexpr std::size_t kEntryTextRoom = 512;      // one piece of an entry line, wide and multibyte

}  // namespace fileserver
