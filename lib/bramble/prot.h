/*
 * libbramble: the protocol stream, a buffered byte stream over a descriptor or over
 * memory. Parsers read from it; printers, translators and handlers write to it.
 *
 * Conventions: a stream is either a read stream or a write stream and belongs to one
 * thread at a time. Results are 0 for success and PROT_EOF (-1) for failure unless
 * stated. A write stream that failed carries an error mark: from then on writes are
 * dropped silently and prot_flush returns PROT_EOF. A read stream at its end or after
 * a read error carries the end mark. Streams never close their descriptor.
 * Every function accepts a NULL stream and then fails (or returns 0 / NULL).
 */
#ifndef BRAMBLE_PROT_H
#define BRAMBLE_PROT_H

#include <stddef.h>

#include "ovk_api.h"

OVK_BEGIN_C

#define PROT_EOF (-1)
#define PROT_BUFSIZE 4096

typedef struct protstream protstream;

/* A stream over fd: a write stream when write is non-zero, else a read stream.
 * NULL when memory runs out or fd is negative. Release with prot_free. */
OVK_EXPORT protstream* prot_file(int fd, int write);
/* A write stream into memory that grows as needed; its bytes are read with
 * prot_memory_bytes. Release with prot_free. */
OVK_EXPORT protstream* prot_memory(void);
/* A read stream over a copy of length bytes of data. Release with prot_free. */
OVK_EXPORT protstream* prot_readmap(const char* data, size_t length);
/* Flushes a write stream, then frees the stream (not its descriptor). 0, or PROT_EOF
 * when the final flush failed. */
OVK_EXPORT int prot_free(protstream* s);

/* Writes the buffered bytes of a write stream to its descriptor (a memory stream only
 * makes room). 0, or PROT_EOF when the stream carries its error mark. */
OVK_EXPORT int prot_flush(protstream* s);
OVK_EXPORT int prot_write(protstream* s, const char* data, size_t length);
/* printf-style output; a NULL string for %s prints "(null)". */
OVK_EXPORT int prot_printf(protstream* s, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/* Stores c at the write position; when the buffer becomes full the stream is flushed.
 * The byte written (0-255), or PROT_EOF when the stream carries its error mark. */
OVK_EXPORT int prot_putc(int c, protstream* s);

/* Bytes buffered and not yet flushed (for a memory stream: every byte written), from
 * the start of the buffer to the write position; *length receives their count.
 * Borrowed; valid until the next output call. NULL (length 0) for a read stream. */
OVK_EXPORT const char* prot_buffered(const protstream* s, size_t* length);
/* The number of bytes already flushed after the last flushed line feed (0 when the
 * last flushed byte was a line feed or nothing was flushed): the start of the current
 * output line when prot_buffered holds no line feed. */
OVK_EXPORT size_t prot_flushed_column(const protstream* s);
/* The bytes of a memory stream, followed by a NUL that is not counted; *length
 * receives their count. Borrowed; valid until the next output call or prot_free.
 * NULL for other streams. */
OVK_EXPORT const char* prot_memory_bytes(const protstream* s, size_t* length);

/* Bounds the memory of a memory write stream: once its bytes would pass threshold
 * bytes they move to an unlinked temporary file in dir, and the stream writes there
 * from then on (prot_memory_bytes then answers NULL). When the file cannot be made or
 * written the stream takes its error mark. 0, or PROT_EOF for a stream that is not a
 * memory write stream still in memory. */
OVK_EXPORT int prot_spill(protstream* s, const char* dir, size_t threshold);
/* The file of a stream that spilled, flushed, its bytes from offset 0: its descriptor,
 * owned by the stream (prot_free closes it). -1 when the bytes are in memory or the
 * stream carries its error mark. */
OVK_EXPORT int prot_spill_fd(protstream* s);
/* Empties a memory write stream that is still in memory for new writes, keeping its
 * buffer (and the pages it has used) at the size it reached: it is then as prot_memory
 * made it, without error mark or spill bound. 0, or PROT_EOF for any other stream. */
OVK_EXPORT int prot_memory_reuse(protstream* s);
/* The bytes a memory write stream holds room for before it grows; 0 for other streams. */
OVK_EXPORT size_t prot_memory_capacity(const protstream* s);
/* The number of bytes written to a write stream so far, buffered or flushed. */
OVK_EXPORT size_t prot_written(const protstream* s);
/* Gives a write stream its error mark: its writer could not give it every byte it
 * was to hold, so what it holds must not be taken for the whole. */
OVK_EXPORT void prot_set_error(protstream* s);

/* Copies up to size bytes: the buffered ones, else what one read of the source gives.
 * The count copied; 0 at the end of the stream or after a read error. */
OVK_EXPORT int prot_read(protstream* s, char* buffer, size_t size);
/* The next byte (0-255), consumed, reading from the source when nothing is buffered;
 * PROT_EOF at the end of the stream. */
OVK_EXPORT int prot_fill(protstream* s);
OVK_EXPORT int prot_getc(protstream* s);
/* Pushes back the byte just consumed by prot_fill, prot_getc or prot_read; c, or
 * PROT_EOF when nothing can be pushed back. */
OVK_EXPORT int prot_ungetc(int c, protstream* s);
/* The next byte without consuming it, or PROT_EOF at the end of the stream. */
OVK_EXPORT int prot_peek(protstream* s);

OVK_END_C

#endif
