// Reply framing: the body head, the count fields and the header block.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "calmd5.h"
#include "calparser_print.h"
#include "internal/ledgerwire.h"
#include "sdwp.h"

namespace sdwp {

std::atomic<int> bGenMD5{0};

void FormatDate(char* buffer, size_t size) {
  // No part of the server sets a locale: the names are the C locale's.
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  if (strftime(buffer, size, DATE_FMT, &tm) == 0 && size > 0) buffer[0] = '\0';
}

namespace {

// The header writer; charset would follow the content type (no DWP reply has one).
void PrintHeadersCharset(http_request* request, int http_status, const char* charset) {
  protstream* out = request->out->prot;
  char date[40];
  FormatDate(date, sizeof date);
  size_t length = 0;
  const char* body = prot_memory_bytes(request->body, &length);
  prot_printf(out, "%s %d\r\n", request->protocol, http_status);
  prot_printf(out, "Date: %s\r\n", date);
  if (charset != nullptr)
    prot_printf(out, "Content-type: %s; charset=%s\r\n", gtpsDWP_mimetype, charset);
  else
    prot_printf(out, "Content-type: %s\r\n", gtpsDWP_mimetype);
  prot_printf(out, "Content-length: %u\r\n", static_cast<unsigned>(length));
  prot_printf(out, "Last-modified: %s\r\n", date);
  prot_printf(out, "Pragma: no-cache\r\nExpires: 0\r\nCache-Control: no-cache\r\n");
  if (request->keepalive) prot_printf(out, "%s", KEEP_ALIVE);
  if (bGenMD5.load() && length > 0) {
    util_MD5_CTX md5;
    util_MD5Init(&md5);
    util_MD5Update(&md5, reinterpret_cast<const unsigned char*>(body),
                   static_cast<unsigned int>(length));
    util_MD5Final(&md5);
    prot_printf(out, "Content-MD5: ");
    prot_write(out, reinterpret_cast<const char*>(md5.digest), sizeof md5.digest);
    prot_printf(out, "\r\n");
  }
  prot_printf(out, "\r\n");
}

}  // namespace

void PrintHeaders(http_request* request, int http_status) {
  PrintHeadersCharset(request, http_status, nullptr);
}

void PrintHeadOnly(http_request* request, int status) {
  sdwp_print_version(request, gtpsDWP_response_version);
  sdwp_print_integer(request, status);
  PrintHeaders(request, 200);
}

}  // namespace sdwp

extern "C" {

void sdwp_print_version(http_request* request, const char* text) {
  if (request == nullptr || text == nullptr) return;
  prot_write(request->body, text, strnlen(text, 2));
}

void sdwp_print_integer(http_request* request, int n) {
  if (request == nullptr) return;
  char field[16];
  snprintf(field, sizeof field, "%6d", n);
  prot_write(request->body, field, 6);
}

void sdwp_begin_print(protstream* stream) {
  if (stream != nullptr) calparser_xml_header(stream);
}

void sdwp_end_print(protstream* stream, int error) {
  if (stream == nullptr) return;
  calparser_xml_errno(stream, error);
  calparser_xml_tail(stream);
}

}  // extern "C"
