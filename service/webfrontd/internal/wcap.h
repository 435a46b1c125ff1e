// The WCAP commands this daemon serves: one row per command path, ended by a row
// whose path is NULL. The table lives in a file of its own (wcap_table.cc) so a test
// daemon can be linked with a table of its own.
#pragma once

#include "webengine.h"

namespace webfrontd {

struct WcapCommand {
  const char* path;  // "/<command>.wcap", compared exactly
  int (*get)(http_request* request, char* path);
  int (*post)(http_request* request, char* path, char* body, int length, int raw);
};

extern const WcapCommand kWcapCommands[];

}  // namespace webfrontd
