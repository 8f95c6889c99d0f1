// What the relay keeps for a response's header and text body between steps:
// the header lines held until their fate is known, and a text body's way
// through de-chunking, decoding and the charset choice to its converter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ruv/engine/body_decoding.h"
#include "ruv/engine/charset.h"
#include "packs/unicode/unicode_convert.h"
#include "ruv/engine/https_links.h"

// The header as the filter put it out, not yet sent: the browser receives
// the same bytes, only later. A header past kRoom is none Ruv waits for:
// the browser gets a 502 page instead.
struct HeldHeader {
    static constexpr std::size_t kRoom = 64 * 1024;
    struct Item {
        std::string bytes;          // one line (or a debug-log marker's place)
        const char* log = nullptr;  // the marker, for a log item
    };
    std::vector<Item> items;
    std::size_t size = 0;
    bool tooLarge = false;  // past kRoom: nothing of it is sent
};

// A text body between the upstream and its converter.
struct TextBody {
    std::optional<Dechunker> dechunker;       // the body came chunked
    std::unique_ptr<ContentDecoder> decoder;  // the body came compressed
    bool choosing = false;                    // the converter is still to be chosen
    std::optional<std::string> declared;      // the Content-Type's charset
    charset::Converter converter = charset::Converter::ActivePack;
    std::string head;                         // body bytes held until the choice
    bool over = false;                        // the framing or the decoding has ended the body
    bool finished = false;                    // the end has been written
    std::optional<HtmlLinkRewriter> links;    // an HTML body's https:// URLs become http:// ones
    LinkHost linkHost;                        // the Unicode converters' link host between pieces
};
