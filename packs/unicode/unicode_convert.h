// The Unicode converters: UTF-8, GBK/gb18030 and EUC-KR pages made
// readable in a browser without those code pages, with the same contract
// as a pack's HtmlConvert. Output is ASCII: each character above U+007F is
// written as the place it stands in needs (writer.h). The whole state
// lives in the connection's records.
#pragma once

#include "ruv_records.h"

enum class UnicodeEncoding { Utf8, Gb18030, EucKr };  // Gb18030 also serves GBK and gb2312 labels

// Converts `count` bytes of the body in the response's mode, appending
// through SetRuvBuf and ending with one PushRuvBuf: 1 when every append
// and the push succeeded, else 0.
int ConvertUnicode(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out,
                   const unsigned char* bytes, int count);
// End of the body: a character left incomplete becomes U+FFFD (WHATWG); then one push.
int FinishUnicode(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out);
