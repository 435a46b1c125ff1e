// Request parsing with libhttp-parser: bounded head and body, the request record.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal/conn.h"

namespace webengine {
namespace {

Conn* Of(http_parser* p) { return static_cast<Conn*>(p->data); }

// Reply bodies are used again by later requests, each with the buffer it grew to, so
// that a large reply (a week of a big calendar, a few megabytes) writes into pages it
// has already touched instead of growing a new buffer page by page. Two are kept, none
// larger than kKeptBodyBytes.
constexpr size_t kKeptBodies = 2;
constexpr size_t kKeptBodyBytes = 8 << 20;
std::mutex g_kept_mu;
// Never destroyed: threads may still answer while the process exits, and what it keeps
// stays reachable to the end.
std::vector<protstream*>& g_kept_bodies = *new std::vector<protstream*>();

protstream* TakeBody() {
  {
    std::lock_guard<std::mutex> lock(g_kept_mu);
    if (!g_kept_bodies.empty()) {
      protstream* s = g_kept_bodies.back();
      g_kept_bodies.pop_back();
      return s;
    }
  }
  return prot_memory();
}

// true when s was kept, false when it was freed.
bool KeepBody(protstream* s) {
  if (s == nullptr) return false;
  if (prot_memory_capacity(s) <= kKeptBodyBytes && prot_memory_reuse(s) == 0) {
    std::lock_guard<std::mutex> lock(g_kept_mu);
    if (g_kept_bodies.size() < kKeptBodies) {
      g_kept_bodies.push_back(s);
      return true;
    }
  }
  prot_free(s);
  return false;
}

int Refuse(Conn* c, int status) {
  if (c->error_status == 0) c->error_status = status;
  return -1;
}

bool HeadTooBig(Conn* c, size_t more) {
  c->head_bytes += more;
  return c->head_bytes > kMaxHeadBytes;
}

void EndHeaderLine(Conn* c) {
  if (c->field.empty() && c->value.empty()) return;
  c->header_lines++;
  if (c->header_store.size() < HTTP_MAX_HEADERS) c->header_store.push_back(c->field + ": " + c->value);
  c->field.clear();
  c->value.clear();
}

// The body limit of the request's path.
void BodyLimit(Conn* c) {
  c->body_limit = kMaxBodyBytes;
  c->handler_refuses = false;
  if (c->e->body_limit == nullptr) return;
  std::string path = c->url.substr(0, c->url.find_first_of("?#"));
  size_t limit = 0;
  int how = c->e->body_limit(path.c_str(), &limit);
  if (how == 0) return;
  c->body_limit = limit;
  c->handler_refuses = how == 1;
}

bool ExpectsContinue(const Conn* c) {
  for (const std::string& line : c->header_store)
    if (strncasecmp(line.c_str(), "Expect:", 7) == 0 && strcasestr(line.c_str(), "100-continue"))
      return true;
  return false;
}

// Stops the parser so that the request is answered before its body is read.
int AnswerNow(Conn* c, http_parser* p) {
  c->answer_now = true;
  http_parser_pause(p, 1);
  return 0;
}

// A body over its limit is not kept.
void OverLimit(Conn* c) {
  c->body_refused = c->body_limit;
  c->body.clear();
  c->body.shrink_to_fit();
}

int OnMessageBegin(http_parser* p) {
  Conn* c = Of(p);
  c->url.clear();
  c->field.clear();
  c->value.clear();
  c->header_store.clear();
  c->body.clear();
  c->body_refused = 0;
  c->answer_now = false;
  c->head_answered = false;
  c->early_keep = false;
  c->discarding = false;
  c->discarded = 0;
  c->head_bytes = 0;
  c->header_lines = 0;
  c->last_was_value = false;
  c->head_done = false;
  return 0;
}

int OnUrl(http_parser* p, const char* at, size_t n) {
  Conn* c = Of(p);
  if (HeadTooBig(c, n)) return Refuse(c, 431);
  c->url.append(at, n);
  return 0;
}

int OnHeaderField(http_parser* p, const char* at, size_t n) {
  Conn* c = Of(p);
  if (HeadTooBig(c, n)) return Refuse(c, 431);
  if (c->last_was_value) {
    EndHeaderLine(c);
    c->last_was_value = false;
    if (c->header_lines >= kMaxHeaderLines) return Refuse(c, 431);
  }
  c->field.append(at, n);
  return 0;
}

int OnHeaderValue(http_parser* p, const char* at, size_t n) {
  Conn* c = Of(p);
  if (HeadTooBig(c, n)) return Refuse(c, 431);
  c->value.append(at, n);
  c->last_was_value = true;
  return 0;
}

int OnHeadersComplete(http_parser* p) {
  Conn* c = Of(p);
  EndHeaderLine(c);
  // Only HTTP/1.0 and HTTP/1.1 are served; the refusal closes the connection.
  if (p->http_major != 1 || p->http_minor > 1) return Refuse(c, 505);
  if (c->header_lines > kMaxHeaderLines) return Refuse(c, 431);
  c->head_done = true;
  BodyLimit(c);
  const bool chunked = (p->flags & F_CHUNKED) != 0;
  const bool sized = (p->flags & F_CONTENTLENGTH) != 0;
  const bool has_body = chunked || (sized && p->content_length > 0);
  const bool expects = ExpectsContinue(c);
  // A body answered before it is read is dropped on only when the client sends it
  // anyway and it is short; else the connection ends after the reply.
  c->early_keep = !expects && (chunked || (sized && p->content_length <= HTTP_DISCARD_BODY_BYTES));
  if (sized && p->content_length > c->body_limit) {
    if (!c->handler_refuses) return Refuse(c, 413);
    OverLimit(c);
    return AnswerNow(c, p);
  }
  if (has_body && p->method == HTTP_POST && c->e->on_head != nullptr) {
    bool form = false;
    BuildRequest(c, &form);
    if (!c->early_keep) c->req.keepalive = 0;
    SetServing(c);
    int answered = c->e->on_head(&c->req, c->path.data());
    SetServing(nullptr);
    if (answered == 1) {
      c->head_answered = true;
      return AnswerNow(c, p);
    }
    DropReply(c);
  }
  if (expects && has_body) {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!ConnSend(c, kContinue, sizeof kContinue - 1)) return Refuse(c, 400);
  }
  return 0;
}

int OnBody(http_parser* p, const char* at, size_t n) {
  Conn* c = Of(p);
  if (c->discarding) {
    c->discarded += n;
    // Past the bound the connection ends; its reply was sent.
    return c->discarded > HTTP_DISCARD_BODY_BYTES ? -1 : 0;
  }
  if (c->body_refused != 0) return 0;
  if (c->body.size() + n > c->body_limit) {
    if (!c->handler_refuses) return Refuse(c, 413);
    // A body without a length that went over: answered now, and the connection ends.
    OverLimit(c);
    c->early_keep = false;
    return AnswerNow(c, p);
  }
  c->body.append(at, n);
  return 0;
}

int OnMessageComplete(http_parser* p) {
  Of(p)->complete = true;
  http_parser_pause(p, 1);
  return 0;
}

int Hex(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::string Decode(const char* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < n && Hex(s[i + 1]) >= 0 &&
               Hex(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  // A decoded NUL would cut the argument short without the caller knowing.
  out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
  return out;
}

bool IsForm(const Conn* c) {
  for (const std::string& line : c->header_store) {
    if (strncasecmp(line.c_str(), "Content-Type:", 13) != 0) continue;
    const char* v = line.c_str() + 13;
    while (*v == ' ' || *v == '\t') v++;
    return strncasecmp(v, "application/x-www-form-urlencoded", 33) == 0;
  }
  return false;
}

}  // namespace

const http_parser_settings kParserSettings = {
    OnMessageBegin, OnUrl,  nullptr,           OnHeaderField, OnHeaderValue,
    OnHeadersComplete, OnBody, OnMessageComplete, nullptr,       nullptr,
};

void DecodeArgs(const char* text, size_t length, std::vector<std::string>* out) {
  size_t i = 0;
  while (i < length && static_cast<int>(out->size()) < kMaxArgs) {
    size_t end = i;
    while (end < length && text[end] != '&') end++;
    if (end > i) {
      const char* piece = text + i;
      size_t n = end - i;
      const char* eq = static_cast<const char*>(memchr(piece, '=', n));
      if (eq) {
        out->push_back(Decode(piece, eq - piece) + "=" + Decode(eq + 1, piece + n - eq - 1));
      } else {
        out->push_back(Decode(piece, n) + "=");
      }
    }
    i = end + 1;
  }
}

void ResetParse(Conn* c) {
  http_parser_init(&c->parser, HTTP_REQUEST);
  c->parser.data = c;
  c->complete = false;
  c->error_status = 0;
}

void BuildRequest(Conn* c, bool* form) {
  http_request& r = c->req;
  c->protocol = "HTTP/" + std::to_string(c->parser.http_major) + "." +
                std::to_string(c->parser.http_minor);
  c->path.clear();
  c->arg_store.clear();
  http_parser_url u;
  http_parser_url_init(&u);
  const char* query = nullptr;
  size_t query_len = 0;
  if (http_parser_parse_url(c->url.data(), c->url.size(), 0, &u) == 0) {
    if (u.field_set & (1 << UF_PATH))
      c->path.assign(c->url, u.field_data[UF_PATH].off, u.field_data[UF_PATH].len);
    if (u.field_set & (1 << UF_QUERY)) {
      query = c->url.data() + u.field_data[UF_QUERY].off;
      query_len = u.field_data[UF_QUERY].len;
    }
  }
  if (c->path.empty()) c->path = "/";
  if (query) DecodeArgs(query, query_len, &c->arg_store);
  *form = c->parser.method == HTTP_POST && IsForm(c);
  if (*form) DecodeArgs(c->body.data(), c->body.size(), &c->arg_store);

  c->argv.clear();
  for (std::string& a : c->arg_store) c->argv.push_back(a.data());
  c->argv.push_back(nullptr);
  r.args = c->argv.data();
  r.nargs = static_cast<int>(c->arg_store.size());
  r.security = nullptr;
  for (std::string& a : c->arg_store) {
    if (strncmp(a.c_str(), "security=", 9) == 0) {
      r.security = a.c_str() + 9;
      break;
    }
  }
  r.protocol = c->protocol.c_str();
  size_t n = 0;
  for (std::string& line : c->header_store) r.headers[n++] = line.data();
  r.headers[n] = nullptr;
  r.nheaders = static_cast<int>(n);
  r.method = c->parser.method == HTTP_POST ? "POST" : c->parser.method == HTTP_HEAD ? "HEAD" : "GET";
  r.keepalive = http_should_keep_alive(&c->parser) && !c->e->stopping.load();
  r.out = &c->out;
  c->out.prot = prot_memory();
  c->out.logfd = -1;
  r.body = TakeBody();
}

bool DropReply(Conn* c) {
  http_request& r = c->req;
  prot_free(c->out.prot);
  c->out.prot = nullptr;
  FreeRetiredStreams();
  const bool kept = KeepBody(r.body);
  r.body = nullptr;
  r.args = nullptr;
  r.nargs = 0;
  r.security = nullptr;
  c->arg_store.clear();
  c->argv.clear();
  return kept;
}

bool ClearRequest(Conn* c) {
  const bool kept = DropReply(c);
  http_request& r = c->req;
  r.headers[0] = nullptr;
  r.nheaders = 0;
  c->header_store.clear();
  c->body.clear();
  c->url.clear();
  c->body.shrink_to_fit();
  return kept;
}

}  // namespace webengine
