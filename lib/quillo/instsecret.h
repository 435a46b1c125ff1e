/*
 * libquillo: secrets of the instance kept in the lock directory, and the keyed hash
 * (SipHash-2-4) that values placed or signed under them use.
 */
#ifndef QUILLO_INSTSECRET_H
#define QUILLO_INSTSECRET_H

#include <stddef.h>
#include <stdint.h>

#include "ovk_api.h"

OVK_BEGIN_C

#define INSTSECRET_BYTES 16

/* The secret of the lock directory's file name: read when the file is there (a regular
 * file of exactly INSTSECRET_BYTES), else made from random bytes, owner-only, and linked
 * into place whole, so that every process of the instance gets the same one. A regular
 * file of another size was never used and is replaced by a fresh key. 0, or -1 when it
 * can be neither read nor made, or when the file is no regular file, belongs to another
 * user, or group or others may read or write it. */
OVK_EXPORT int instsecret_get(const char* name, unsigned char key[INSTSECRET_BYTES]);

/* SipHash-2-4 (64-bit result) of n bytes of data under key. */
OVK_EXPORT uint64_t instsecret_siphash(const unsigned char key[INSTSECRET_BYTES],
                                       const void* data, size_t n);

/* n random bytes from the kernel. */
OVK_EXPORT void instsecret_random(unsigned char* out, size_t n);

OVK_END_C

#endif
