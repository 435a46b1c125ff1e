/*
 * libtoolbox: MD5 digests (RFC 1321) in a caller's context, and 128-bit unique
 * identifiers (time, rand(), a process-wide counter and the process id, each 32 bits,
 * most significant byte first). All functions may be called from any thread.
 */
#ifndef TOOLBOX_CALMD5_H
#define TOOLBOX_CALMD5_H

#include <stddef.h>
#include <stdint.h>

#include "ovk_api.h"

OVK_BEGIN_C

typedef struct util_MD5_CTX {
  uint32_t i[2];             /* bit count, low word first */
  uint32_t buf[4];           /* state A, B, C, D */
  unsigned char in[64];      /* input buffer */
  unsigned char digest[16];  /* set by util_MD5Final */
} util_MD5_CTX;

OVK_EXPORT void util_MD5Init(util_MD5_CTX* context);
OVK_EXPORT void util_MD5Update(util_MD5_CTX* context, const unsigned char* data,
                               unsigned int length);
OVK_EXPORT void util_MD5Final(util_MD5_CTX* context);

#define CAL_GUID_SIZE 16

/* Fills 16 bytes; 0. */
OVK_EXPORT int cal_GenerateGUID(unsigned char* guid);
/* 32 lower-case hex digits and NUL: 0; 1 (nothing written) when size < 33. */
OVK_EXPORT int cal_strguid(char* buffer, size_t size, const unsigned char* guid);
/* 32 zeros, the 32 digits and NUL: 0; 1 when size < 65. */
OVK_EXPORT int cal_strguid_128(char* buffer, size_t size, const unsigned char* guid);
/* A new GUID in the 64-digit form; cal_strguid_128's result. */
OVK_EXPORT int cal_GetGuidString(char* buffer, size_t size);

OVK_END_C

#endif
