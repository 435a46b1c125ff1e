/*
 * calstrm: an in-memory byte stream that grows in chunks. Requests and reply bodies
 * of the HTTP client are built and collected in it.
 *
 * Conventions: the stream owns its buffer; the data is not NUL-terminated (take the
 * length with calstrm_getlength). A stream belongs to one thread at a time. Every
 * function accepts a NULL stream and then does nothing (result -1, or NULL / 0 for
 * the getters).
 */
#ifndef CALSTRM_H
#define CALSTRM_H

#include "ovk_api.h"

OVK_BEGIN_C

#define CALSTRM_DEFAULT_CHUNKSIZE 4096

typedef struct calstrm {
  char* buffer;  /* heap; NULL until the first growth */
  int capacity;  /* bytes allocated */
  int length;    /* bytes of data */
  int position;  /* write and read position; equals length for a written stream */
  int chunksize; /* growth step, 4096 at creation */
} calstrm;

/* A new empty stream, NULL when memory runs out. preallocate 1 allocates a first
 * buffer of one chunk at once. Release with calstrm_delete. */
OVK_EXPORT calstrm* calstrm_new(int preallocate);
/* Frees the buffer and the stream; 0. */
OVK_EXPORT int calstrm_delete(calstrm* stream);
/* Appends n bytes at the position; n, or -1 when memory runs out or n is negative
 * (the stream is unchanged then). Growth: when the free space is not larger than n,
 * the buffer grows by n plus one chunk, so at least one byte stays free. */
OVK_EXPORT int calstrm_write(calstrm* stream, const void* data, int n);
/* Appends one byte; c, or -1 when memory runs out. */
OVK_EXPORT int calstrm_putc(calstrm* stream, int c);
/* Appends the format: conversions %d %u %x %X %o %c %s %% and %l followed by u, o, x
 * or X (long; %l followed by any other character prints a long in decimal and consumes
 * that character). No flags, widths or precisions. Any other conversion is a
 * programming error and aborts the process: formats are constants, never data.
 * 0, or -1 when memory runs out. */
OVK_EXPORT int calstrm_printf(calstrm* stream, const char* format, ...);
/* Copies up to n bytes from the position and advances it; the count copied, or -1
 * when the position has reached the length. */
OVK_EXPORT int calstrm_read(calstrm* stream, void* buffer, int n);
/* Sets the growth chunk (values below 1 are refused and leave it unchanged). */
OVK_EXPORT void calstrm_set_chunksize(calstrm* stream, int size);
OVK_EXPORT int calstrm_get_chunksize(const calstrm* stream);
/* The buffer, borrowed from the stream; valid until the next write or calstrm_delete. */
OVK_EXPORT char* calstrm_getbuffer(const calstrm* stream);
OVK_EXPORT int calstrm_getlength(const calstrm* stream);

OVK_END_C

#endif
