#include "calurl.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes a returned heap string; "<NULL>" for NULL.
std::string Take(char* s) {
  if (s == nullptr) return "<NULL>";
  std::string out = s;
  free(s);
  return out;
}

std::string Part(const char* s) { return s != nullptr ? s : "<NULL>"; }

TEST(CalurlEncodeTest, Encoders) {
  using Fn = char* (*)(const char*);
  struct Row {
    const char* name;
    Fn fn;
    std::string in;
    std::string out;
  } rows[] = {
      {"url: kept and replaced", url_Encode, "a b-c_d.e*f@g&h", "a+b-c_d.e*f@g%26h"},
      {"url: high byte", url_Encode, "\xe9", "%E9"},
      {"url: tab and slash", url_Encode, "\t/?=", "%09%2F%3F%3D"},
      {"url: empty", url_Encode, "", ""},
      {"cookie", url_EncodeCookie, "a;b,c d", "a%3Bb%2Cc+d"},
      {"cookie: others stay", url_EncodeCookie, "x=1&y%", "x=1&y%"},
      {"html: tags", url_EncodeHTML, "<a>", "&lt;a&gt;"},
      {"html: ampersand", url_EncodeHTML, "x&y", "x&amp;y"},
      {"html: double quote", url_EncodeHTML, "\"q\"", "&quot;q&quot;"},
      {"html: apostrophe", url_EncodeHTML, "it's", "it&#39;s"},
      {"html: blanks stay", url_EncodeHTML, "a b\xe9", "a b\xe9"},
      {"full", full_Encode, "a b/c", "a+b^2Fc"},
      {"full: marker itself", full_Encode, "^-", "^5E^2D"},
      {"alpha", alpha_Encode, "a-b c", "a_b_c"},
      {"alpha: high byte", alpha_Encode, "Z\xe9" "9", "Z_9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Take(row.fn(row.in.c_str())), row.out);
  }
  for (Fn fn : {url_Encode, url_EncodeCookie, url_EncodeHTML, full_Encode, alpha_Encode})
    EXPECT_EQ(fn(nullptr), nullptr);
}

TEST(CalurlEncodeTest, Decoders) {
  struct Row {
    const char* name;
    char* (*fn)(const char*);
    const char* in;
    const char* out;
  } rows[] = {
      {"url", url_Decode, "%41%2b%zz+%00", "A+%zz %00"},
      {"url: lower-case hex", url_Decode, "%e9%2F", "\xe9/"},
      {"url: cut escape", url_Decode, "ab%4", "ab%4"},
      {"url: lone percent", url_Decode, "%", "%"},
      {"full", full_Decode, "a+b^2Fc", "a b/c"},
      {"full: percent stays", full_Decode, "%41^41^00", "%41A^00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Take(row.fn(row.in)), row.out);
  }
  EXPECT_EQ(url_Decode(nullptr), nullptr);
  EXPECT_EQ(full_Decode(nullptr), nullptr);
  // Every byte survives a round trip through the full encoder.
  std::string all;
  for (int b = 1; b < 256; b++) all += static_cast<char>(b);
  char* encoded = full_Encode(all.c_str());
  EXPECT_EQ(Take(full_Decode(encoded)), all);
  free(encoded);
  encoded = url_Encode(all.c_str());
  EXPECT_EQ(Take(url_Decode(encoded)), all);
  free(encoded);
}

TEST(CalurlEncodeTest, HexDigits) {
  EXPECT_EQ(xdtoi('0'), 0);
  EXPECT_EQ(xdtoi('9'), 9);
  EXPECT_EQ(xdtoi('a'), 10);
  EXPECT_EQ(xdtoi('F'), 15);
  EXPECT_EQ(xdtoi('g'), 0);
  EXPECT_EQ(xtoi("e9"), 0xe9);
  EXPECT_EQ(xtoi("2Fxx"), 0x2f);
  EXPECT_EQ(xtoi("2"), 0);
  EXPECT_EQ(xtoi("z1"), 0);
  EXPECT_EQ(xtoi(nullptr), 0);
}

TEST(CalurlEncodeTest, FirstUseFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int i = 0; i < 8; i++)
    threads.emplace_back([&results, i] {
      results[i] = Take(url_EncodeHTML("<'&'>")) + Take(url_Encode("a b")) + Take(full_Encode("/"));
    });
  for (auto& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, "&lt;&#39;&amp;&#39;&gt;a+b^2F");
}

TEST(CalurlEncodeTest, CoreWithATable) {
  const char* table[256] = {};
  table['x'] = "[ex]";
  EXPECT_EQ(Take(url_EncodeCore(table, "axb")), "a[ex]b");
  EXPECT_EQ(url_EncodeCore(nullptr, "a"), nullptr);
}

struct UrlPtr {
  void operator()(url_object* u) const { URLFree(u); }
};
using Url = std::unique_ptr<url_object, UrlPtr>;

TEST(CalurlObjectTest, ParseHttpUrls) {
  struct Row {
    const char* name;
    const char* text;
    int protocol;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* query;  // the parameters as a string, "<NULL>" without "?"
    const char* fragment;
    const char* remainder;
    const char* assembled;
  } rows[] = {
      {"everything", "http://jo:secret@cal.example.com:8080/dir/cal?a=1&b=2#frag", 1, "jo", "secret",
       "cal.example.com", 8080, "dir/cal", "a=1&b=2", "frag", "",
       "http://jo:secret@cal.example.com:8080/dir/cal?a=1&b=2#frag"},
      {"host only", "http://h", 1, "", "", "h", 0, "", "<NULL>", "", "", "http://h/"},
      {"user without password", "HTTP://jo@h/p", 1, "jo", "", "h", 0, "p", "<NULL>", "", "",
       "http://jo@h/p"},
      {"colon after the at sign", "http://jo@h:81/p", 1, "jo", "", "h", 81, "p", "<NULL>", "", "",
       "http://jo@h:81/p"},
      {"empty authority", "http:///tmp/x", 1, "", "", "localhost", 0, "tmp/x", "<NULL>", "", "",
       "http://localhost/tmp/x"},
      {"query without path", "http://h?x=1", 1, "", "", "h", 0, "", "x=1", "", "", "http://h/?x=1"},
      {"fragment without query", "http://h/p#top", 1, "", "", "h", 0, "p", "<NULL>", "top", "",
       "http://h/p#top"},
      {"remainder after a blank", "http://h/p?q=1 HTTP/1.0 more", 1, "", "", "h", 0, "p", "q=1", "",
       "HTTP/1.0 more", "http://h/p?q=1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Url u(URLCreate(row.text));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(URLGetProtocol(u.get()), row.protocol);
    EXPECT_STREQ(URLGetProtocolString(u.get()), "http");
    EXPECT_EQ(Part(URLGetUser(u.get())), row.user);
    EXPECT_EQ(Part(URLGetPassword(u.get())), row.password);
    EXPECT_EQ(Part(URLGetHost(u.get())), row.host);
    EXPECT_EQ(URLGetPort(u.get()), row.port);
    EXPECT_EQ(Part(URLGetCSID(u.get())), row.path);
    EXPECT_EQ(Take(caldict_get_as_string(URLGetParams(u.get()))), row.query);
    EXPECT_EQ(Part(URLGetExtra(u.get())), row.fragment);
    EXPECT_EQ(Part(URLGetRemainder(u.get())), row.remainder);
    EXPECT_EQ(Take(URLGetUrl(u.get())), row.assembled);
  }
  Url u(URLCreate("http://h/dir/cal?a=1&b=2"));
  EXPECT_STREQ(static_cast<char*>(caldict_get(URLGetParams(u.get()), "b", 1)), "2");
}

TEST(CalurlObjectTest, OtherSchemesKeepTheirText) {
  struct Row {
    const char* text;
    int protocol;
  } rows[] = {{"mailto:jo@example.com", 2}, {"file:///tmp/x", 3}, {"CAP://h/x", 4},
              {"resource://ui/a.xsl", 7},   {"ftp://h/f", 8},     {"gopher://h", 0},
              {"no scheme", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Url u(URLCreate(row.text));
    EXPECT_EQ(URLGetProtocol(u.get()), row.protocol);
    EXPECT_EQ(Part(URLGetHost(u.get())), "");
    std::string text = row.text;
    EXPECT_EQ(Take(URLGetUrl(u.get())), text.substr(0, text.find(' ')));
  }
  const char* names[] = {"", "http", "mailto", "file", "cap", "imip", "irip", "resource", "ftp"};
  for (int i = 0; i < 9; i++) EXPECT_STREQ(URLProtStrings[i], names[i]);
  Url empty(URLCreate(""));
  EXPECT_EQ(URLGetUrl(empty.get()), nullptr);
  EXPECT_EQ(URLGetProtocol(empty.get()), 0);
  EXPECT_STREQ(URLGetProtocolString(empty.get()), "");
}

TEST(CalurlObjectTest, SettersAssembleANewText) {
  Url u(new_URL());
  URLSetProtocol(u.get(), URL_PROT_HTTP);
  URLSetHost(u.get(), "h");
  URLSetPort(u.get(), 81);
  URLSetCSID(u.get(), "a/b");
  URLSetUser(u.get(), "u");
  URLSetExtra(u.get(), "f");
  EXPECT_EQ(Take(URLGetUrl(u.get())), "http://u@h:81/a/b#f");
  URLSetPassword(u.get(), "p");
  _CALDICT* params = caldict_create();
  caldict_add(params, "k", strdup("v"), 1);
  URLSetParams(u.get(), params);
  EXPECT_EQ(Take(URLGetUrl(u.get())), "http://u:p@h:81/a/b?k=v#f");
  URLSetUser(u.get(), nullptr);
  URLSetPassword(u.get(), nullptr);
  URLSetPort(u.get(), 0);
  URLSetParams(u.get(), caldict_create_from_string("x=1", '&'));  // frees the old one
  EXPECT_EQ(Take(URLGetUrl(u.get())), "http://h/a/b?x=1#f");
  URLSetProtocol(u.get(), 9);  // refused
  EXPECT_EQ(URLGetProtocol(u.get()), 1);

  URLSetHost(nullptr, "x");
  URLSetPort(nullptr, 1);
  EXPECT_EQ(URLGetUrl(nullptr), nullptr);
  EXPECT_EQ(URLGetHost(nullptr), nullptr);
  EXPECT_EQ(URLGetPort(nullptr), 0);
}

TEST(CalurlObjectTest, CopyLeavesOutTheCredentials) {
  Url u(URLCreate("http://jo:secret@h:8080/p?a=1#f rest"));
  Url c(URLCopy(u.get()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Part(URLGetUser(c.get())), "<NULL>");
  EXPECT_EQ(Part(URLGetPassword(c.get())), "<NULL>");
  EXPECT_EQ(Part(URLGetRemainder(c.get())), "rest");
  EXPECT_NE(URLGetParams(c.get()), URLGetParams(u.get()));
  EXPECT_NE(caldict_get(URLGetParams(c.get()), "a", 1), caldict_get(URLGetParams(u.get()), "a", 1));
  EXPECT_EQ(Take(URLGetUrl(c.get())), "http://h:8080/p?a=1#f");

  Url f(URLCreate("file:///tmp/x"));
  Url fc(URLCopy(f.get()));
  EXPECT_EQ(Take(URLGetUrl(fc.get())), "file:///tmp/x");
  EXPECT_EQ(URLCopy(nullptr), nullptr);
}

TEST(CalurlObjectTest, PathPieces) {
  struct Row {
    const char* path;
    const char* get_path;
    const char* csid_path;
    const char* set_path;  // after URLSetPath(url, "new")
  } rows[] = {
      {"dir/sub/cal", "dir/sub/", "dir", "new/cal"},
      {"cal", "", "", "new/cal"},
      {"dir/", "dir/", "dir", "new/"},
      {"", "", "", "new/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Url u(new_URL());
    URLSetCSID(u.get(), row.path);
    EXPECT_EQ(Take(URLGetPath(u.get())), row.get_path);
    EXPECT_EQ(Take(CSIDPath(u.get())), row.csid_path);
    URLSetPath(u.get(), "new");
    EXPECT_EQ(Part(URLGetCSID(u.get())), row.set_path);
    URLSetPath(u.get(), "other/");
    EXPECT_EQ(Part(u->path).substr(0, 6), "other/");
  }
  Url none(new_URL());
  EXPECT_EQ(URLGetPath(none.get()), nullptr);
  EXPECT_EQ(URLGetPath(nullptr), nullptr);
  EXPECT_EQ(Take(CSIDPath(none.get())), "");
}

TEST(CalurlObjectTest, LocalFiles) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct Row {
    const char* text;
    std::string local;
    int is_local;
  } rows[] = {
      {"file:///c|/dir/x", "c:/dir/x", 0},
      {"file://localhost/tmp/x", "/tmp/x", 0},
      {"FILE:///tmp/y", "/tmp/y", 0},
      {"capi://tmp/z", "/tmp/z", 0},
      {"file:////server/share", "//server/share", 0},
      {"resource://ui/a.xsl", std::string("/") + cwd + "/ui/a.xsl", 0},
      {"/already/local", "/already/local", 1},
      {"http://h/p", "", 0},
      {"mailto:x@y", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Url u(URLCreate(row.text));
    EXPECT_EQ(Take(ToLocalFile(u.get())), row.local);
    EXPECT_EQ(IsLocalFile(u.get()), row.is_local);
  }
  EXPECT_EQ(ToLocalFile(nullptr), nullptr);
  EXPECT_EQ(IsLocalFile(nullptr), 0);

  Url u(URLCreate("file:///c|/dir/x"));
  URLSetCSID(u.get(), "c:\\dir\\x");
  ResolveFileURL(u.get());
  EXPECT_EQ(Part(URLGetCSID(u.get())), "c:/dir/x");

  char chars[] = "c:\\a\\b";
  ConvertToURLFileChars(chars);
  EXPECT_STREQ(chars, "c|/a/b");
  ConvertToFileChars(chars);
  EXPECT_STREQ(chars, "c:/a/b");

  char* buffer = LocalFileToURL(u.get());
  ASSERT_NE(buffer, nullptr);
  EXPECT_STREQ(buffer, "");
  free(buffer);
  EXPECT_EQ(LocalFileToURL(nullptr), nullptr);
  URLEncode();
  URLDecode();
}

}  // namespace
