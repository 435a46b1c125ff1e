// TLS information of protocol streams: the runtime's streams carry none.

#include "protssl.h"

#include <cstdlib>

extern "C" {

int prot_ssl_get_info(protstream* stream, prot_ssl_info** info_out, int* strength_out) {
  (void)stream;
  if (!info_out || !strength_out) return -1;
  *info_out = nullptr;
  *strength_out = 0;
  return 0;
}

void prot_ssl_free_info(prot_ssl_info* info) { free(info); }

}  // extern "C"
