// Helpers shared by the client's files.
#pragma once

#include "chttp.h"

namespace chttp {

// The context's request object, made when it has none; NULL when memory runs out.
chttp_req* EnsureRequest(chttp_ctx* ctx);
// Gives the socket the configured read and connect/send limits.
void ApplyTimeLimits(chttp_ctx* ctx);
// Whether the response in req is complete: headers and, with a Content-Length, that
// many body bytes (more is not waited for); without one, nothing after the headers.
// A reply to HEAD ends with its headers.
bool ResponseComplete(chttp_req* req);
// Keeps a zero byte after the response data, outside its length.
void TerminateResponse(chttp_req* req);
void SetState(chttp_ctx* ctx, int state);

}  // namespace chttp
