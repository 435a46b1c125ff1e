// One client connection and its request record.
#pragma once

#include <http_parser.h>

#include <string>
#include <vector>

#include "internal/engine.h"

namespace webengine {

struct Conn {
  http_engine* e = nullptr;
  int fd = -1;
  http_sslstate* ssl = nullptr;  // owned
  GDisp* gd = nullptr;
  bool connected = false;  // connect callback ran

  // Poller side (e->mu).
  bool armed = false;
  std::multimap<Clock::time_point, Conn*>::iterator deadline_it;

  // Reading a request.
  http_parser parser{};
  bool in_request = false;  // some bytes of a request arrived
  Clock::time_point request_start;
  bool complete = false;  // a whole request was parsed; the parser is paused
  bool head_done = false;
  int error_status = 0;  // set by the parser callbacks on a refused request
  size_t head_bytes = 0;
  int header_lines = 0;
  bool last_was_value = false;
  std::string url;
  std::string field;
  std::string value;
  std::vector<std::string> header_store;  // the first HTTP_MAX_HEADERS lines
  std::string body;
  size_t body_limit = 0;     // of this request's path
  size_t body_refused = 0;   // the limit the body went over; its bytes are not kept
  bool handler_refuses = false;  // the path's handler answers an over-long body
  // A request answered from its head (an over-long body, or the head callback's own
  // reply): answer_now until that reply is made; then the body's bytes are dropped
  // (discarding, discarded of them so far) when early_keep allows, else the
  // connection ends after the reply.
  bool answer_now = false;
  bool head_answered = false;  // the head callback made the reply
  bool early_keep = false;
  bool discarding = false;
  size_t discarded = 0;

  // A reply held back by http_defer_reply, sent by a timer of the connection's handle;
  // the connection reads nothing meanwhile.
  long defer_ms = -1;
  std::string held;       // header block and body
  bool held_keep = false;  // the connection stays open after it
  std::string pending;    // bytes that arrived after the held request

  // The request record and what it points to.
  http_request req{};
  http_output out{};
  std::string protocol;
  std::string path;
  std::vector<std::string> arg_store;
  std::vector<char*> argv;
  char peer_text[24] = {};
};

// request.cc
extern const http_parser_settings kParserSettings;
void ResetParse(Conn* c);
// Fills the request record from the parsed request; form reports whether the body
// went into the arguments.
void BuildRequest(Conn* c, bool* form);
// Both: true when the reply's body was kept for later requests rather than freed.
bool ClearRequest(Conn* c);
// Frees the request record's reply streams and arguments, keeping the parsed head.
bool DropReply(Conn* c);
// The connection whose request callbacks run on this thread (conn.cc).
void SetServing(Conn* c);
void DecodeArgs(const char* text, size_t length, std::vector<std::string>* out);

// io.cc
// > 0 bytes, 0 end of stream, -1 nothing now, -2 error.
int ConnRecv(Conn* c, char* buffer, int size);
// false when the bytes could not all be written within the write time-out.
bool ConnSend(Conn* c, const char* data, size_t length);

}  // namespace webengine
