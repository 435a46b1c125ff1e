/*
 * libtoolbox: the TLS information of a protocol stream's connection, as the login
 * front end (calsasl.h) asks for it.
 *
 * The protocol streams of this runtime (prot.h) run over plain descriptors or memory
 * and carry no TLS session, so a stream has no TLS information. The record is the
 * form in which a TLS connection hands over its cipher strength and its client
 * certificate.
 */
#ifndef TOOLBOX_PROTSSL_H
#define TOOLBOX_PROTSSL_H

#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

struct LDAPUCertificate;

typedef struct prot_ssl_info {
  int cipher_strength;                                 /* key bits of the cipher */
  const struct LDAPUCertificate* client_certificate;   /* borrowed from the connection, or NULL */
} prot_ssl_info;

/* *info_out receives the stream's TLS information (released with prot_ssl_free_info)
 * and *strength_out its cipher strength; NULL and 0 for a stream without TLS, which
 * every stream of this runtime is. 0, or -1 for a NULL out-parameter. */
OVK_EXPORT int prot_ssl_get_info(protstream* stream, prot_ssl_info** info_out, int* strength_out);
/* Frees the record (not the certificate it points to); NULL is ignored. */
OVK_EXPORT void prot_ssl_free_info(prot_ssl_info* info);

OVK_END_C

#endif
