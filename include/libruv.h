/*
 * libruv: every byte Ruv sends on a socket, and the optional debug log.
 *
 * The output functions return 1 for success and 0 for failure and never say
 * why; callers end the connection on 0. They keep no state of their own
 * (each call touches only its socket and its connection's RuvBuf), but for
 * the calling thread's gathering (GatherHttp), which only the program uses.
 *
 * The log is library-wide: one flag, one file. Every block handed to
 * SendHttp is written to it before it goes to the socket, plus the markers
 * written with WriteLogStr. It lives in $XDG_STATE_HOME/ruv/ruvlog.txt,
 * mode 0600, created anew by the first write that finds logging on.
 */
#ifndef LIBRUV_H
#define LIBRUV_H

#include "ruv_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sends all `count` bytes (count >= 1), pausing after every send (50 ms
   unless SetSendPause says otherwise). 1 when every byte went to the socket.
   On a socket with a send timeout (SO_SNDTIMEO: the browser's), that long
   without the peer taking a byte fails the send and shuts the socket down,
   so later sends fail at once. */
int SendHttp(int socket, const char *bytes, int count);

/* Unpaced (a send pause of 0), what this thread sends to `socket` gathers in
   blocks of up to 64 KB that go out when full, at FlushHttp, and when the
   gathering ends (on 0; that flush's result is returned). A failed block
   fails every later send to the socket. Paced, every send goes at once, as
   ever. One socket per thread; 1 on success. */
int GatherHttp(int socket, int on);
/* Sends what gathered for `socket` (1 when there was none). */
int FlushHttp(int socket);

/* Sends what the buffer holds. 1 when it was empty or all of it was sent
   (bufferFill is then 0); on 0 the buffer is left as it was. */
int PushRuvBuf(int socket, RuvBuf *buf);

/* Appends `count` bytes, sending the buffer first when they would take it
   past 512 bytes. An append longer than the buffer's room goes out directly
   behind what was buffered. 0 when a needed send failed (nothing appended). */
int SetRuvBuf(int socket, RuvBuf *buf, const char *bytes, int count);

/* Switches logging on (nonzero) or off. Opens and closes nothing. */
void SetLogFlag(int flag);

/* Creates the log anew; returns its descriptor, or -1. Internal to the
   library's own writes; exported for completeness of the interface. */
int CreateLogFile(void);

/* Appends to the log when logging is on. Returns the count of its last
   write, 0 when logging is off, the log cannot be created, or it is closed.
   The log is bounded at 256 MiB: a piece that would take it past that is
   not written; a last line says the log stopped, and nothing follows it. */
int WriteLogFile(const char *bytes, int length);

/* WriteLogFile with a zero-terminated text, without its terminator. */
int WriteLogStr(const char *text);

/* Closes the log for good: later writes are dropped. */
void CloseLogFile(void);

/* The pause after every send from now on, 0 to 1000 ms (0: none); any other
   value puts back the 50 ms the library starts with. Library-wide. */
void SetSendPause(int milliseconds);

/* The pause after every send of the calling thread from now on, 0 to 1000
   ms, in place of the library-wide one; any other value gives the thread
   the library-wide pause again. */
void SetThreadSendPause(int milliseconds);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LIBRUV_H */
