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

#include "packs/unicode/link_host_record.h"
#include "packs/unicode/output_form.h"
#include "ruv_records.h"

// Gb18030 also serves GBK and gb2312 labels; Big5 is Big5-HKSCS.
enum class UnicodeEncoding { Utf8, Gb18030, EucKr, EucJp, Big5, ShiftJis, Iso2022Jp };

// Installs the hook for every converter call that follows (nullptr: none,
// the start). Set once at program start, before any connection.
void SetHostToAscii(HostToAscii hook);
HostToAscii CurrentHostToAscii();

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
