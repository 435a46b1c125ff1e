/*
 * libbramble: the MD5 message digest of RFC 1321.
 *
 * The context is the caller's; nothing is allocated and nothing is shared, so
 * independent contexts may be used from any thread.
 */
#ifndef BRAMBLE_MD5_H
#define BRAMBLE_MD5_H

#include <stdint.h>

#include "ovk_api.h"

OVK_BEGIN_C

typedef struct MD5_CTX {
  uint32_t state[4];        /* A, B, C, D */
  uint32_t count[2];        /* number of bits fed, modulo 2^64, low word first */
  unsigned char buffer[64]; /* input not yet transformed */
} MD5_CTX;

OVK_EXPORT void MD5Init(MD5_CTX* context);
OVK_EXPORT void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length);
/* Writes the 16 digest bytes and wipes the context. */
OVK_EXPORT void MD5Final(unsigned char digest[16], MD5_CTX* context);

OVK_END_C

#endif
