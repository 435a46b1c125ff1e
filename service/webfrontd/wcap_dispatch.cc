// Dispatch of WCAP paths to the command table.
#include <string.h>

#include "internal/frontend.h"
#include "internal/wcap.h"

namespace webfrontd {
namespace {

const WcapCommand* Find(const char* path) {
  for (const WcapCommand* c = kWcapCommands; c->path != nullptr; c++)
    if (strcmp(c->path, path) == 0) return c;
  return nullptr;
}

}  // namespace

int WcapGet(http_request* request, char* path) {
  const WcapCommand* c = Find(path);
  if (c == nullptr || c->get == nullptr) return 1;
  c->get(request, path);
  return 0;
}

int WcapPost(http_request* request, char* path, char* body, int length, int raw) {
  const WcapCommand* c = Find(path);
  if (c == nullptr || c->post == nullptr) return 1;
  c->post(request, path, body, length, raw);
  return 0;
}

}  // namespace webfrontd
