// Header printers, status replies and header look-up.
#include <strings.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "internal/engine.h"

namespace webengine {
namespace {

// Writes the head of a reply whose body is already built, replaces a reply with a short status
// page, and looks up request headers. The header printers measure request->body and write to
// request->out->prot, so the body must be finished before they run. return_status swaps both
// streams for new ones and puts the old ones on a per-thread list, which FreeRetiredStreams must
// empty on that same thread.
struct Reason {
  int status;
  const char* text;
};

constexpr Reason kReasons[] = {
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {411, "Length Required"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {503, "Service Unavailable"},
    {505, "HTTP Version Not Supported"},
};

// "%a, %d %b %Y %H:%M:%S GMT" without the locale's names.
void HttpDate(char* buf, size_t size) {
  // Indexed by tm_wday, where 0 is Sunday, and tm_mon, where 0 is January, so the order of the
  // names matters.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  snprintf(buf, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
           kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// DropReply nulls both streams, so a printer called after it returns -1 instead of writing.
bool Usable(const http_request* r) { return r && r->out && r->out->prot && r->body; }

// Streams replaced by return_status: a handler may still hold them until the request ends.
thread_local std::vector<protstream*> t_retired;

}  // namespace

void FreeRetiredStreams() {
  for (protstream* s : t_retired) prot_free(s);
  // Without this the next request on the thread would free the same streams again.
  t_retired.clear();
}

const char* ReasonPhrase(int status) {
  for (const Reason& r : kReasons)
    if (r.status == status) return r.text;
  // Codes missing from the table get a phrase for their class: 502 gives "Server Error", 418
  // "Client Error" and 206 "OK".
  if (status >= 500) return "Server Error";
  if (status >= 400) return "Client Error";
  return "OK";
}

}  // namespace webengine

using webengine::ReasonPhrase;

extern "C" {

int print_headers_contentType(http_request* request, int status, int nocache,
                              const char* content_type, const char* charset) {
  if (!webengine::Usable(request)) return -1;
  char date[64];
  webengine::HttpDate(date, sizeof date);
  size_t blen = 0;
  // Content-length is what the body holds now; bytes added after this call would not be counted.
  prot_memory_bytes(request->body, &blen);
  protstream* out = request->out->prot;
  bool has_charset = charset && *charset;
  prot_printf(out, "%s %d %s\r\nDate: %s\r\n", request->protocol ? request->protocol : "HTTP/1.1",
              status, ReasonPhrase(status), date);
  if (nocache) prot_printf(out, "Pragma: no-cache\r\nCache-Control: no-cache\r\nExpires: 0\r\n");
  // A null or empty content type becomes text/html, so with charset utf-8 the line reads
  // "Content-type: text/html; charset=utf-8". The empty line at the end closes the head.
  prot_printf(out, "Content-type: %s%s%s\r\nContent-length: %zu\r\nConnection: %s\r\n\r\n",
              content_type && *content_type ? content_type : "text/html",
              has_charset ? "; charset=" : "", has_charset ? charset : "", blen,
              request->keepalive ? "Keep-Alive" : "close");
  return 0;
}

int print_headers_helper(http_request* request, int status, int nocache, const char* content_type,
                         const char* charset) {
  return print_headers_contentType(request, status, nocache, content_type, charset);
}

int print_headers(http_request* request, int status, int nocache, const char* charset) {
  return print_headers_contentType(request, status, nocache, nullptr, charset);
}

int return_status(http_request* request, int status) {
  if (!webengine::Usable(request)) return -1;
  // Drop what the reply held so far: the status reply is the whole reply.
  protstream* out = prot_memory();
  protstream* body = prot_memory();
  // Nothing has been replaced yet, so on failure the request keeps the reply it had.
  if (!out || !body) {
    prot_free(out);
    prot_free(body);
    return -1;
  }
  // The request must stop pointing at the retired streams: DropReply releases the request's own
  // pair and the retired list separately, and a stream in both would be released twice.
  webengine::t_retired.push_back(request->out->prot);
  webengine::t_retired.push_back(request->body);
  request->out->prot = out;
  request->body = body;
  const char* reason = ReasonPhrase(status);
  // Written before print_headers, which takes the length from it.
  prot_printf(body, "<html><head><title>%d %s</title></head><body><h1>%d %s</h1></body></html>\n",
              status, reason, status, reason);
  return print_headers(request, status, 0, nullptr);
}

const char* header_value(http_request* request, const char* name) {
  if (!request || !name) return nullptr;
  size_t n = strlen(name);
  for (int i = 0; i < request->nheaders && request->headers[i]; i++) {
    const char* line = request->headers[i];
    // The colon check rejects mere prefixes: "Content" does not match "Content-Type: x", because
    // line[7] is '-'. Equal first n characters also mean that line[n] is still inside the string.
    if (strncasecmp(line, name, n) == 0 && line[n] == ':') {
      const char* v = line + n + 1;
      while (*v == ' ' || *v == '\t') v++;
      // Points into the stored header line, so it lasts only as long as that line. The first of
      // duplicate headers wins, and a header with no value gives an empty string, not null.
      return v;
    }
  }
  return nullptr;
}

int proc_select(const char*, const char*, void*) { return 0; }

}  // extern "C"
