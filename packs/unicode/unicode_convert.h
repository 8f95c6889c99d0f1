// The Unicode converters: UTF-8, GBK/gb18030, EUC-KR, EUC-JP and Big5
// pages made readable in a browser without those code pages, with the same contract
// as a pack's HtmlConvert. Output is ASCII in the FONT and references forms:
// each character above U+007F is written as the place it stands in needs
// (writer.h); in a charset form page text is that charset's bytes. The state lives in
// the connection's records, and a link's host on its way (LinkHost) with
// the relay's other state of the body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "packs/unicode/output_form.h"
#include "ruv_records.h"

// Gb18030 also serves GBK and gb2312 labels; Big5 is Big5-HKSCS.
enum class UnicodeEncoding { Utf8, Gb18030, EucKr, EucJp, Big5, ShiftJis, Iso2022Jp };

// Writes a link's host, UTF-8 with a character above U+007F in it, as the
// ASCII name a browser without IDN support can follow; false leaves the
// host as any other URL text is written (its bytes percent-escaped).
using HostToAscii = bool (*)(std::string_view utf8Host, std::string* out);

// Installs the hook for every converter call that follows (nullptr: none,
// the start). Set once at program start, before any connection.
void SetHostToAscii(HostToAscii hook);
HostToAscii CurrentHostToAscii();

// An HTML body's link host between calls: a URL attribute value that
// starts (after blanks) "http://", "https://" or "//" holds its host here
// until the host ends, so that the whole host goes through the hook. Zero
// at the start of a body (LinkHost{}); one per body.
struct LinkHost {
    static constexpr int kHostMost = 255;                // UTF-8 bytes of a host held at most
    static constexpr int kWrittenMost = kHostMost * 6;   // "%XX" x4 for a two-byte UTF-8 character
    enum Phase : std::uint8_t { kNone = 0, kPrefix, kHost };
    std::uint8_t phase = kNone;
    std::uint8_t matched = 0;     // kPrefix: bytes of the scheme prefix seen
    std::uint8_t candidates = 0;  // kPrefix: the prefixes still possible, one bit each
    bool nonAscii = false;        // kHost: a character above U+007F is held
    std::int16_t hostLength = 0;
    std::int16_t writtenLength = 0;
    char host[kHostMost];          // the host so far in UTF-8
    char written[kWrittenMost];    // the same as the converter writes URL text
};

// A body's output form, and what the form's writer keeps between calls
// (ISO-2022-JP's character set at the end of the last call). One per body,
// as LinkHost{} at its start.
struct BodyOutput {
    unicodeconv::OutputForm form;
    std::uint8_t encoderMode = 0;
};

// Converts `count` bytes of the body in the response's mode, appending
// through SetRuvBuf and ending with one PushRuvBuf: 1 when every append
// and the push succeeded, else 0. `host` null: link hosts are written as
// any URL text; `output` null: the FONT form.
int ConvertUnicode(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out,
                   const unsigned char* bytes, int count, LinkHost* host = nullptr, BodyOutput* output = nullptr);
// End of the body: a character left incomplete becomes U+FFFD (WHATWG), a
// host held is written, an open FONT element is closed; then one push.
int FinishUnicode(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out,
                  LinkHost* host = nullptr, BodyOutput* output = nullptr);
