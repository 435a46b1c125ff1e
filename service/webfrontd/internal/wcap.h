// The WCAP commands this daemon serves: one row per command path, ended by a row
// whose path is NULL. The table lives in a file of its own (wcap_table.cc) so a test
// daemon can be linked with a table of its own.
#pragma once

#include "visitstate.h"
#include "webengine.h"

namespace webfrontd {

struct WcapCommand {
  const char* path;  // "/<command>.wcap", compared exactly
  int (*get)(http_request* request, char* path);
  int (*post)(http_request* request, char* path, char* body, int length, int raw);
};

extern const WcapCommand kWcapCommands[];

// A command layer that takes every path instead of the table: its dispatchers answer
// 0 for a handled path and non-zero for one that names no command. A table file that
// defines none (all members NULL) leaves the dispatch to the table.
struct WcapLayer {
  void (*start)(session_context* anonymous);
  void (*initcounters)(void);
  void (*stop)(void);
  int (*get)(http_request* request, char* path);
  int (*post)(http_request* request, char* path, char* body, int length, int raw);
  // The login handler, for the logins of single sign-on.
  int (*login)(http_request* request, int print, int mode, const char* user,
               const char* password, const char* fmt_out, void** token);
  // The request body limit of a path (http_body_limit_fn).
  int (*body_limit)(const char* path, size_t* limit);
  // The head of a POST before its body is read (http_head_fn), the session looked up.
  int (*head)(http_request* request, char* path);
  // The end of a request or of its connection.
  void (*done)(http_request* request);
};

extern const WcapLayer kWcapLayer;

// Start-up after the anonymous session exists, and shutdown.
void WcapStart();
void WcapStop();
// The layer's body limit of a path (http_body_limit_fn); 0 without a layer.
int WcapBodyLimit(const char* path, size_t* limit);
// The layer's answer to the head of a POST with a body (http_head_fn); 0 without a layer.
int WcapHead(http_request* request, char* path);
// The layer's end of a request or of its connection.
void WcapDone(http_request* request);
// The layer's login handler; -1 without a layer.
int WcapLogin(http_request* request, int mode, const char* user, void** token);

}  // namespace webfrontd
