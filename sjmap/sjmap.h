/*
 * sjmap: Shift_JIS to UTF-16 after code page 932, for the Japanese pack.
 *
 * sjis2unicode converts the zero-terminated Shift_JIS text at `sjis` into
 * `wide`, which has room for `wideLength` UTF-16 code units, and ends it
 * with a zero unit. A code that code page 932 does not assign, a lead byte
 * whose next byte cannot follow it, and a lead byte just before the
 * terminator each give U+FFFD. Returns the number of units written with the
 * terminator, or 0 when the room ran out (what fitted has been written).
 * The library keeps no state; any thread may call it.
 */
#ifndef SJMAP_H
#define SJMAP_H

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

int sjis2unicode(const char *sjis, char16_t *wide, int wideLength);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SJMAP_H */
