/*
 * libtorvo: host-name resolution. The answer lives in the caller's buffer, so the call
 * is safe on any thread; nothing is allocated.
 */
#ifndef TORVO_HOST_H
#define TORVO_HOST_H

#include <netdb.h>

#include "ovk_api.h"

OVK_BEGIN_C

#define TORVO_HOST_MAXADDRS 16

/* Room for one answer: the entry, its lists and the texts they point to. */
typedef struct torvo_hostbuf {
  struct hostent entry;
  char* aliases[1];
  char* addr_list[TORVO_HOST_MAXADDRS + 1];
  unsigned char addrs[TORVO_HOST_MAXADDRS][4];
  char name[1025];
} torvo_hostbuf;

/*
 * Resolves a host name or dotted IPv4 address. On success returns &buffer->entry:
 * h_name is the canonical (official) name, h_addrtype AF_INET, h_length 4 and
 * h_addr_list the IPv4 addresses (at most TORVO_HOST_MAXADDRS) ending in NULL; no
 * aliases. Returns NULL for a NULL or empty name, a NULL buffer, or no answer.
 */
OVK_EXPORT struct hostent* torvo_gethostbyname(const char* name, torvo_hostbuf* buffer);

OVK_END_C

#endif
