// The HTTP client: its dispatcher and its read-only name tables.
#include <cstdlib>
#include <cstring>

#include "chttp.h"

namespace {

// The position is the version index from the header. Entries 0 and 1 both read HTTP/0.9, which
// puts HTTP/1.0 at CHTTP_VERSION_HTTP10 (2) and HTTP/1.1 at CHTTP_VERSION_HTTP11 (3).
const char* const kVersions[CHTTP_NUM_VERSIONS] = {"HTTP/0.9", "HTTP/0.9", "HTTP/1.0", "HTTP/1.1"};

// The order must match the CHTTP_METHOD_ constants, since nothing but position ties a name to its
// number.
const char* const kMethods[CHTTP_NUM_METHODS] = {
    "UNKNOWN", "OPTIONS", "GET", "HEAD", "POST", "PUT", "DELETE", "TRACE", "CONNECT", "EXTENSION"};

// The order must match chttp_header_index: entry 12 is "Content-Length:" because
// CHTTP_HDR_CONTENT_LENGTH is 12. A name left out would shift the later ones and leave a null at
// the end, which Fill would pass to strncpy.
const char* const kHeaders[CHTTP_NUM_HEADERS] = {"Accept:",
                                                 "Accept-Charset:",
                                                 "Accept-Encoding:",
                                                 "Accept-Language:",
                                                 "Accept-Ranges:",
                                                 "Age:",
                                                 "Allow:",
                                                 "Authorization:",
                                                 "Cache-Control:",
                                                 "Connection:",
                                                 "Content-Encoding:",
                                                 "Content-Language:",
                                                 "Content-Length:",
                                                 "Content-Location:",
                                                 "Content-MD5:",
                                                 "Content-Range:",
                                                 "Content-Type:",
                                                 "Date:",
                                                 "ETag:",
                                                 "Expect:",
                                                 "Expires:",
                                                 "From:",
                                                 "Host:",
                                                 "If-Match:",
                                                 "If-Modified-Since:",
                                                 "If-None-Match:",
                                                 "If-Range:",
                                                 "If-Unmodified-Since:",
                                                 "Last-Modified:",
                                                 "Location:",
                                                 "Max-Forwards:",
                                                 "Pragma:",
                                                 "Proxy-Authenticate:",
                                                 "Proxy-Authorization:",
                                                 "Range:",
                                                 "Referer:",
                                                 "Retry-After:",
                                                 "Server:",
                                                 "TE:",
                                                 "Trailer:",
                                                 "Transfer-Encoding:",
                                                 "Upgrade:",
                                                 "User-Agent:",
                                                 "Vary:",
                                                 "Via:",
                                                 "Warning:",
                                                 "WWW-Authenticate:"};

// N is the size of the entry's name field and is given by the caller, while Entry is deduced, so
// one body serves the 20-byte and 128-byte tables. Both arrays must hold at least count elements.
template <size_t N, class Entry>
void Fill(Entry* table, const char* const* names, int count) {
  for (int i = 0; i < count; i++) {
    table[i].id = i;
    strncpy(table[i].name, names[i], N - 1);
    // strncpy writes no terminator when the source fills the space, so a name too long for its
    // field is cut to N - 1 characters and ended here.
    table[i].name[N - 1] = '\0';
  }
}

// sizeof does not evaluate its operand, so the field size is a compile-time constant even though
// it is written through c.
void pchttp_setup_version_vals(chttp_client* c) {
  Fill<sizeof c->versions[0].name>(c->versions, kVersions, CHTTP_NUM_VERSIONS);
}

void pchttp_setup_header_vals(chttp_client* c) {
  Fill<sizeof c->headers[0].name>(c->headers, kHeaders, CHTTP_NUM_HEADERS);
}

void pchttp_setup_method_vals(chttp_client* c) {
  Fill<sizeof c->methods[0].name>(c->methods, kMethods, CHTTP_NUM_METHODS);
}

}  // namespace

extern "C" chttp_client* chttp_init(GDispCx* dispatcher) {
  // The zeroed memory leaves owns_dispatcher at 0, which is what a dispatcher passed in by the
  // caller needs.
  auto* c = static_cast<chttp_client*>(calloc(1, sizeof(chttp_client)));
  if (!c) return nullptr;
  c->dispatcher = dispatcher;
  if (!dispatcher) {
    c->dispatcher = GDispCx_New(0, 1000, 65536);
    if (!c->dispatcher) {
      // Without a dispatcher the client is of no use, so the caller gets either a complete client
      // or null, with nothing left allocated.
      free(c);
      return nullptr;
    }
    // Set only for a dispatcher created here; chttp_uninit relies on it to decide what to delete.
    c->owns_dispatcher = 1;
  }
  pchttp_setup_version_vals(c);
  pchttp_setup_header_vals(c);
  pchttp_setup_method_vals(c);
  c->initialised = 1;
  return c;
}

// Accepts null. A dispatcher supplied by the caller is left running, and an owned one is deleted
// before the client, whose memory holds the pointer to it.
extern "C" void chttp_uninit(chttp_client* client) {
  if (!client) return;
  if (client->owns_dispatcher) GDispCx_Delete(client->dispatcher);
  free(client);
}
