/*
 * The language pack plug-in interface.
 *
 * A pack is a shared library exporting `HtmlConvert` (and, in the Chinese
 * packs, `b5towc`). The proxy looks HtmlConvert up by name and calls it for
 * every run of body bytes of a converted response or local file, always on
 * that connection's own thread.
 *
 * HtmlConvert(socket, response, out, bytes, count):
 *   - decodes `count` (>= 1) bytes in the pack's encoding, carrying a split
 *     character over to the next call in out->decodeState and out->pending;
 *   - writes each double-byte character as "&#N;" inside a FONT element
 *     naming out->fontName, every other byte unchanged (in CONTENT_PLAIN
 *     mode '<' and '>' become "&lt;" and "&gt;");
 *   - appends all output through SetRuvBuf and ends with one PushRuvBuf;
 *   - reads only `mode` of the ResponseState;
 *   - returns 1 when everything was appended and the final push succeeded,
 *     0 as soon as an append or the push failed (the rest is not decoded).
 * A pack keeps no state of its own between calls.
 */
#ifndef RUV_PACK_H
#define RUV_PACK_H

#include "ruv_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*HtmlConvertFn)(int socket, ResponseState *response, RuvBuf *out,
                             const unsigned char *bytes, int count);

int HtmlConvert(int socket, ResponseState *response, RuvBuf *out,
                const unsigned char *bytes, int count);

/* Chinese packs: the UTF-16 code unit of a (lead, trail) pair, each taken
   modulo 65536; 0xFFFD for unassigned or out-of-range cells. */
uint16_t b5towc(int lead, int trail);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* RUV_PACK_H */
