// Dispatch of WCAP paths to the command layer or the command table.
#include <string.h>

#include "internal/frontend.h"
#include "internal/wcap.h"

namespace webfrontd {

// Replaced by the definition of a table file that links a command layer.
__attribute__((weak)) extern const WcapLayer kWcapLayer = {nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr,
                                                           nullptr};

namespace {

// Exact, case-sensitive comparison. The entry with a null path ends the table, so a table holding
// only that entry finds nothing.
const WcapCommand* Find(const char* path) {
  for (const WcapCommand* c = kWcapCommands; c->path != nullptr; c++)
    if (strcmp(c->path, path) == 0) return c;
  return nullptr;
}

}  // namespace

// The layer gets anon_session_ctx as it stands at this call, and its counters are set up after its
// start.
void WcapStart() {
  if (kWcapLayer.start != nullptr) kWcapLayer.start(anon_session_ctx);
  if (kWcapLayer.initcounters != nullptr) kWcapLayer.initcounters();
}

void WcapStop() {
  if (kWcapLayer.stop != nullptr) kWcapLayer.stop();
}

// A linked layer decides alone and the table is not consulted. Otherwise 1 means no such path or
// no GET handler, and 0 means the handler was called, whatever it answered.
int WcapGet(http_request* request, char* path) {
  if (kWcapLayer.get != nullptr) return kWcapLayer.get(request, path);
  const WcapCommand* c = Find(path);
  if (c == nullptr || c->get == nullptr) return 1;
  c->get(request, path);
  return 0;
}

// Without a layer the answer is 0 and *limit is left untouched.
int WcapBodyLimit(const char* path, size_t* limit) {
  return kWcapLayer.body_limit != nullptr ? kWcapLayer.body_limit(path, limit) : 0;
}

int WcapHead(http_request* request, char* path) {
  return kWcapLayer.head != nullptr ? kWcapLayer.head(request, path) : 0;
}

void WcapDone(http_request* request) {
  if (kWcapLayer.done != nullptr) kWcapLayer.done(request);
}

// -1 without a layer; *token is then not written.
int WcapLogin(http_request* request, int mode, const char* user, void** token) {
  if (kWcapLayer.login == nullptr) return -1;
  return kWcapLayer.login(request, 1, mode, user, "", "text/html", token);
}

// Same rule as WcapGet, with the table's post handler.
int WcapPost(http_request* request, char* path, char* body, int length, int raw) {
  if (kWcapLayer.post != nullptr) return kWcapLayer.post(request, path, body, length, raw);
  const WcapCommand* c = Find(path);
  if (c == nullptr || c->post == nullptr) return 1;
  c->post(request, path, body, length, raw);
  return 0;
}

}  // namespace webfrontd
