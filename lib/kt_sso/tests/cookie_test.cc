// Reading one cookie of a request's Cookie header.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "signon.h"

namespace {

// The value of name in a request whose only header is header ("" for none), or
// "<none>".
std::string Cookie(const char* header, const char* name) {
  http_request r{};
  std::string line = std::string("Cookie: ") + header;
  if (header != nullptr) {
    r.headers[0] = line.data();
    r.nheaders = 1;
  }
  char* v = get_cookie(&r, name);
  std::string out = v != nullptr ? v : "<none>";
  free(v);
  return out;
}

TEST(GetCookie, PairsPlainAndQuotedValues) {
  struct Row {
    const char* name;
    const char* header;
    const char* cookie;
    const char* value;
  } rows[] = {
      {"only pair", "tok=abc", "tok", "abc"},
      {"second pair", "a=1; tok=abc; b=2", "tok", "abc"},
      {"name without regard to case", "TOK=abc", "tok", "abc"},
      {"first of two", "tok=one; tok=two", "tok", "one"},
      {"blanks before the name", "a=1;   tok=x", "tok", "x"},
      {"longer name is another", "token=abc", "tok", "<none>"},
      {"name inside a value", "a=tok=abc", "tok", "<none>"},
      {"name without =", "tok; b=2", "tok", "<none>"},
      {"empty before ;", "tok=; b=2", "tok", ""},
      {"empty at the end", "tok=", "tok", ""},
      {"quoted", "tok=\"a b;c\"; d=1", "tok", "a b;c"},
      {"escaped quote", "tok=\"a\\\"b\"", "tok", "a\"b"},
      {"final lone backslash", "tok=\"ab\\", "tok", "ab\\"},
      {"no such cookie", "a=1; b=2", "tok", "<none>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value, Cookie(row.header, row.cookie));
  }
}

TEST(GetCookie, RequestWithoutCookieHeader) {
  http_request r{};
  EXPECT_EQ(nullptr, get_cookie(&r, "tok"));
  EXPECT_EQ(nullptr, get_cookie(nullptr, "tok"));
}

}  // namespace
