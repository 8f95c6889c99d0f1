/*
 * Records shared by every Ruv deliverable: the ruv program, libruv and the
 * language packs. The layout is binding for all of them; the checks at the
 * end of this file stop a build whose layout drifts.
 *
 * Ownership: a connection thread owns one RuvBuf and one ResponseState for
 * the connection's lifetime. libruv and the packs receive pointers for the
 * length of one call and keep nothing.
 *
 * Who writes which field:
 *   RuvBuf.buffer/bufferFill      only SetRuvBuf and PushRuvBuf (libruv)
 *   RuvBuf.fontName/Length/Size   the connection thread, at its start
 *   the other RuvBuf fields       the active pack
 *   ResponseState                 the response relay and the file server;
 *                                 a pack only reads `mode`
 */
#ifndef RUV_RECORDS_H
#define RUV_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* How the body of the current response is treated (stored as int32). */
enum {
    CONTENT_RAW = 0,   /* relayed unchanged and unbuffered */
    CONTENT_HTML = 1,  /* converted as HTML: the pack tracks tags */
    CONTENT_PLAIN = 2  /* converted as text: < and > escaped, wrapped in PRE */
};
typedef int32_t ContentMode;

#define RUVBUF_ROOM 516      /* bytes of room in RuvBuf.buffer */
#define RUVBUF_FLUSH_AT 512  /* SetRuvBuf sends first when an append would pass this */
#define RESPONSE_LINE_ROOM 516

typedef struct RuvBuf {
    int32_t decodeState;       /* pack decoder state; 1 = between characters */
    int32_t detectedEncoding;  /* first encoding recognised; 0 = none yet */
    uint8_t pending[2];        /* bytes of a character held over between calls */
    int32_t fontState;         /* 1 outside a FONT element the pack opened, 2 inside */
    const char *fontName;      /* face name bytes for FACE="..." (not owned) */
    int32_t fontNameLength;    /* bytes of fontName to write */
    int32_t fontSize;          /* 0..7; 0 = no SIZE attribute */
    char buffer[RUVBUF_ROOM];  /* output not yet sent to the browser */
    int32_t bufferFill;        /* bytes used at the start of buffer */
    int32_t inTag;             /* HTML: 1 between '<' and the next '>' */
    int32_t spaceEmitted;      /* Japanese pack: a blank followed the last character */
    /* Where in the markup the body is, as the frame's markup tracker keeps
     * it for every converter (packs/frame/markup.h). */
    int32_t element;           /* 0 none; the TITLE, TEXTAREA, SCRIPT or STYLE being read */
    int32_t markupState;       /* text, or where in a tag, comment or end tag */
    int32_t tagElement;        /* the element the tag being read names, entered at its '>' */
    int32_t urlAttribute;      /* 1: the attribute being read takes a URL */
    int32_t nameLength;        /* bytes of the tag or attribute name read so far */
    char name[12];             /* its first bytes, lower case */
    uint8_t decoderState[8];   /* the Unicode decoders' own state; 0 at the start */
} RuvBuf;

typedef struct ResponseState {
    int32_t inHeader;                 /* the response header is still being read */
    char line[RESPONSE_LINE_ROOM];    /* current header line; zero after its '\n' */
    int32_t lineLength;               /* bytes collected in line */
    int32_t contentLength;            /* value of the upstream's last Content-Length */
    ContentMode mode;                 /* body treatment */
    int32_t bodyCount;                /* body bytes received from the upstream so far */
    int32_t firstBody;                /* no body byte relayed yet */
} ResponseState;

/* The values a connection's records start with: the decoder between
 * characters, no encoding seen, outside any FONT element, an empty buffer,
 * in text outside every element the tracker names (all zero);
 * the response header not begun, the body treatment `mode`. The one place
 * these start values are written. */
static inline RuvBuf RuvBufStart(const char *fontName, int32_t fontNameLength, int32_t fontSize) {
    RuvBuf b;
    memset(&b, 0, sizeof b);
    b.decodeState = 1;
    b.fontState = 1;
    b.fontName = fontName;
    b.fontNameLength = fontNameLength;
    b.fontSize = fontSize;
    return b;
}

static inline ResponseState ResponseStateStart(ContentMode mode) {
    ResponseState r;
    memset(&r, 0, sizeof r);
    r.inHeader = 1;
    r.mode = mode;
    r.firstBody = 1;
    return r;
}

/* Program-wide configuration; lives in the ruv program only. */
#define SETTINGS_PROXY_SERVER_ROOM 261
#define SETTINGS_PROXY_PORT_ROOM 10
#define SETTINGS_FONT_NAME_ROOM 32
#define SETTINGS_CONNECTION_ROOM 64
#define SETTINGS_LANG_PACK_ROOM 261

typedef struct Settings {
    int32_t bConvertPlainText;                           /* 0/1: convert text/plain too */
    int32_t bUseProxy;                                   /* 0/1: go through the upstream proxy */
    char szProxyServer[SETTINGS_PROXY_SERVER_ROOM];      /* upstream host (UTF-8) */
    char szProxyPort[SETTINGS_PROXY_PORT_ROOM];          /* upstream port, decimal digits */
    char szFontName[SETTINGS_FONT_NAME_ROOM];            /* FACE name; at most 31 bytes */
    int32_t fontNameLength;                              /* byte length of szFontName */
    int32_t iFontSize;                                   /* 0..7; 0 = no SIZE */
    char16_t tDefaultConnection[SETTINGS_CONNECTION_ROOM]; /* dial-up entry for Connect */
    int32_t bDebug;                                      /* 0/1: debug log, read at start */
    char16_t tLangPack[SETTINGS_LANG_PACK_ROOM];         /* language pack file name */
} Settings;

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define RUV_STATIC_ASSERT static_assert
#else
#define RUV_STATIC_ASSERT _Static_assert
#endif

RUV_STATIC_ASSERT(sizeof(void *) == 8, "records are laid out for 64-bit Linux");
RUV_STATIC_ASSERT(offsetof(RuvBuf, decodeState) == 0, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, detectedEncoding) == 4, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, pending) == 8, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, fontState) == 12, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, fontName) == 16, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, fontNameLength) == 24, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, fontSize) == 28, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, buffer) == 32, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, bufferFill) == 548, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, inTag) == 552, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, spaceEmitted) == 556, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, element) == 560, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, markupState) == 564, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, tagElement) == 568, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, urlAttribute) == 572, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, nameLength) == 576, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, name) == 580, "RuvBuf layout");
RUV_STATIC_ASSERT(offsetof(RuvBuf, decoderState) == 592, "RuvBuf layout");
RUV_STATIC_ASSERT(sizeof(RuvBuf) == 600, "RuvBuf size");

RUV_STATIC_ASSERT(offsetof(ResponseState, inHeader) == 0, "ResponseState layout");
RUV_STATIC_ASSERT(offsetof(ResponseState, line) == 4, "ResponseState layout");
RUV_STATIC_ASSERT(offsetof(ResponseState, lineLength) == 520, "ResponseState layout");
RUV_STATIC_ASSERT(offsetof(ResponseState, contentLength) == 524, "ResponseState layout");
RUV_STATIC_ASSERT(offsetof(ResponseState, mode) == 528, "ResponseState layout");
RUV_STATIC_ASSERT(offsetof(ResponseState, bodyCount) == 532, "ResponseState layout");
RUV_STATIC_ASSERT(offsetof(ResponseState, firstBody) == 536, "ResponseState layout");
RUV_STATIC_ASSERT(sizeof(ResponseState) == 540, "ResponseState size");

RUV_STATIC_ASSERT(offsetof(Settings, bConvertPlainText) == 0, "Settings layout");
RUV_STATIC_ASSERT(offsetof(Settings, bUseProxy) == 4, "Settings layout");
RUV_STATIC_ASSERT(offsetof(Settings, szProxyServer) == 8, "Settings layout");
RUV_STATIC_ASSERT(offsetof(Settings, szProxyPort) == 269, "Settings layout");
RUV_STATIC_ASSERT(offsetof(Settings, szFontName) == 279, "Settings layout");
RUV_STATIC_ASSERT(offsetof(Settings, fontNameLength) == 312, "Settings layout");
RUV_STATIC_ASSERT(offsetof(Settings, iFontSize) == 316, "Settings layout");
RUV_STATIC_ASSERT(offsetof(Settings, tDefaultConnection) == 320, "Settings layout");
RUV_STATIC_ASSERT(offsetof(Settings, bDebug) == 448, "Settings layout");
RUV_STATIC_ASSERT(offsetof(Settings, tLangPack) == 452, "Settings layout");
RUV_STATIC_ASSERT(sizeof(Settings) == 976, "Settings size");

#endif /* RUV_RECORDS_H */
