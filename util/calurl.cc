// The URL object: parsing an absolute URL into its parts, assembling it back, and
// the local file name of file, capi and resource URLs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "calurl.h"
#include "internal/caltext.h"

namespace {

using ovk::toolbox::CopyText;

// Splits an http URL's text into parts and builds the text again from them on demand. SetCurl
// stores the text and runs Parse, which hands an http URL to ParseHttp and leaves other text
// whole. Setters change a part and raise the changed flag; the getters that take a non-const
// object call Assemble, which rebuilds the text when that flag is set. The file-name functions
// work differently: they read the stored text as it stands, without assembling it first.
constexpr int kProtocolCount = 9;
constexpr size_t kLocalFileBuffer = 1024;

// ConvertToURLFileChars / ConvertToFileChars: each decoded file character and its
// encoded form, pair for pair.
const char gtpDecodedFileChars[] = ":\\";
const char gtpEncodedFileChars[] = "|/";

std::string Str(const char* s) { return s != nullptr ? s : ""; }

// Replaces the heap string in *slot with a copy of text (NULL stores NULL).
void Store(char** slot, const char* text) {
  // The copy is made before the old string is freed, so text may point into *slot itself, as when
  // a caller hands a getter's result back to the matching setter.
  char* copy = text != nullptr ? strdup(text) : nullptr;
  free(*slot);
  *slot = copy;
}

void Store(char** slot, const std::string& text) { Store(slot, text.c_str()); }

void FreeParams(url_object* url) {
  // Passing free makes the values go with the dictionary, so each value must be a heap string of
  // its own.
  caldict_delete_all(url->params, free);
  url->params = nullptr;
}

// Gives caldict_copy a duplicate of each value, so that two objects can each free their own.
void* CopyString(void* value) { return value != nullptr ? strdup(static_cast<char*>(value)) : nullptr; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// Splits the part of an http URL after "scheme:".
void ParseHttp(url_object* url, const std::string& rest) {
  // Traced for "//u:pw@host:8080/a/b?x=1#top": user "u", password "pw", port 8080, host "host",
  // path "a/b", parameters from "x=1", extra "top". A rest without "//", such as "a/b", goes to
  // the path and leaves the host empty.
  size_t at = 0;
  if (rest.compare(0, 2, "//") == 0) {
    at = 2;
    if (rest.compare(2, 1, "/") == 0) {
      // at stays at 2, the third slash, which is skipped below like the slash after a named host.
      Store(&url->host, "localhost");  // empty authority
    } else {
      // The authority ends at the path, the query or the fragment.
      size_t end = rest.find_first_of("/?#", at);
      if (end == std::string::npos) end = rest.size();
      std::string authority = rest.substr(at, end - at);
      at = end;
      // The authority was cut out first, so an "@" in the path or query is not taken for the end
      // of the credentials.
      size_t atsign = authority.find('@');
      if (atsign != std::string::npos) {
        std::string credentials = authority.substr(0, atsign);
        size_t colon = credentials.find(':');
        // Without a colon, npos makes substr take the whole of the credentials, and the password
        // keeps the "" set by Parse.
        Store(&url->user, credentials.substr(0, colon));
        if (colon != std::string::npos) Store(&url->password, credentials.substr(colon + 1));
        authority.erase(0, atsign + 1);
      }
      // The credentials are gone by now; otherwise the colon between user and password would be
      // taken for the one before the port.
      size_t colon = authority.find(':');
      if (colon != std::string::npos) {
        // "host:" with no digits gives 0, which Assemble treats as no port.
        url->port = atoi(authority.c_str() + colon + 1);
        authority.erase(colon);
      }
      Store(&url->host, authority);
    }
  }
  // The path is stored without its leading slash because Assemble writes one after the host.
  if (rest.compare(at, 1, "/") == 0) at++;
  size_t path_end = rest.find_first_of("?#", at);
  if (path_end == std::string::npos) path_end = rest.size();
  Store(&url->path, rest.substr(at, path_end - at));
  // A "#" ahead of the "?" stops the search there, so in "a#b?c" the fragment is "b?c" and there
  // are no parameters.
  if (path_end < rest.size() && rest[path_end] == '?') {
    size_t query_end = rest.find('#', path_end);
    if (query_end == std::string::npos) query_end = rest.size();
    url->params = caldict_create_from_string(rest.substr(path_end + 1, query_end - path_end - 1).c_str(), '&');
    path_end = query_end;
  }
  // path_end is now either the end of the text or the index of the "#".
  if (path_end < rest.size()) Store(&url->extra, rest.substr(path_end + 1));
}

void Parse(url_object* url) {
  std::string text = Str(url->url);
  char** parts[] = {&url->user, &url->password, &url->host, &url->path, &url->extra, &url->remainder};
  // The parts are reset first, so nothing from an earlier URL survives in a part that the new text
  // lacks.
  for (char** part : parts) Store(part, "");
  FreeParams(url);
  url->port = 0;
  url->protocol = URL_PROT_NONE;

  // Cutting comes before splitting, so the remainder reaches none of the other parts: "http:a b c"
  // leaves "http:a" as the text and "b c" as the remainder.
  size_t blank = text.find(' ');
  if (blank != std::string::npos) {
    Store(&url->remainder, text.substr(blank + 1));
    text.erase(blank);
    Store(&url->url, text);
  }
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::string scheme = text.substr(0, colon);
    // The index doubles as the protocol number. An unknown scheme stays URL_PROT_NONE, and so does
    // ":x", whose empty scheme matches entry 0.
    for (int i = 0; i < kProtocolCount; i++)
      if (strcasecmp(scheme.c_str(), URLProtStrings[i]) == 0) {
        url->protocol = i;
        break;
      }
  }
  // Only http URLs are split; the text of any other URL stays as it was given, since it
  // cannot be assembled from parts.
  if (url->protocol != URL_PROT_HTTP) {
    url->changed = 0;
    return;
  }
  ParseHttp(url, text.substr(colon + 1));
  // Starting out as changed makes the first assembling getter normalise the text: an upper-case
  // scheme comes back in lower case, and a missing slash after the host is added.
  url->changed = 1;
}

void Assemble(url_object* url) {
  if (!url->changed) return;
  // The index holds because Parse and URLSetProtocol store only 0 to 8.
  std::string text = std::string(URLProtStrings[url->protocol]) + "://";
  std::string user = Str(url->user);
  std::string password = Str(url->password);
  // A password without a user is written too, as ":pw@".
  if (!user.empty() || !password.empty()) {
    text += user;
    if (!password.empty()) text += ":" + password;
    text += "@";
  }
  text += Str(url->host);
  if (url->port > 0) text += ":" + std::to_string(url->port);
  text += "/" + Str(url->path);
  if (url->params != nullptr) {
    char* query = caldict_get_as_string(url->params);
    // The "?" depends on whether a dictionary is present, not on what it holds.
    text += "?" + Str(query);
    free(query);
  }
  if (url->extra != nullptr && *url->extra != '\0') text += "#" + Str(url->extra);
  Store(&url->url, text);
  url->changed = 0;
}

// The local name of a file:// or capi:// URL, from the text after the seven
// characters of the scheme.
std::string FileName(const std::string& rest) {
  // A rest with two leading slashes keeps both: "//srv/x" comes back unchanged.
  if (rest.compare(0, 2, "//") == 0) return rest;
  size_t at = 0;
  if (StartsWithNoCase(rest, "localhost/"))
    at = 10;
  else if (rest.compare(0, 1, "/") == 0)
    at = 1;
  std::string name = rest.substr(at);
  // "/c|/dir/a.txt" has lost its slash by now and turns from "c|/dir/a.txt" into "c:/dir/a.txt".
  // Names without the "|" get a leading slash, so "localhost/tmp/a" and "/tmp/a" both give
  // "/tmp/a".
  if (name.size() >= 2 && name[1] == '|') return name.substr(0, 1) + ":" + name.substr(2);
  return "/" + name;
}

}  // namespace

extern "C" {

// The order must match the URL_PROT_ numbers, since Parse turns an index into a protocol and
// Assemble turns it back. The extern declaration in the header gives this const array external
// linkage and lets the helpers above use it.
const char* const URLProtStrings[kProtocolCount] = {"",     "http", "mailto",   "file", "cap",
                                                    "imip", "irip", "resource", "ftp"};

// Zeroed memory is a valid empty object: NULL parts, no port, URL_PROT_NONE and nothing to
// rebuild.
url_object* new_URL(void) { return static_cast<url_object*>(calloc(1, sizeof(url_object))); }

url_object* URLCreate(const char* text) {
  url_object* url = new_URL();
  // Parse does not run for an empty text, so the parts stay NULL here rather than "".
  if (url == nullptr || text == nullptr || *text == '\0') return url;
  SetCurl(url, text);
  return url;
}

void URLFree(url_object* url) {
  if (url == nullptr) return;
  // A new string field needs an entry here, a reset in Parse and a decision in URLCopy.
  char* parts[] = {url->url, url->user, url->password, url->host, url->path, url->extra, url->remainder};
  for (char* part : parts) free(part);
  FreeParams(url);
  free(url);
}

url_object* URLCopy(const url_object* url) {
  if (url == nullptr) return nullptr;
  url_object* copy = new_URL();
  if (copy == nullptr) return nullptr;
  Store(&copy->host, url->host);
  Store(&copy->path, url->path);
  Store(&copy->extra, url->extra);
  Store(&copy->remainder, url->remainder);
  if (url->params != nullptr) copy->params = caldict_copy(url->params, CopyString);
  copy->protocol = url->protocol;
  copy->port = url->port;
  copy->reserved = url->reserved;
  copy->changed = url->changed;
  // An http URL's text holds the user and password, which are not copied: it is
  // assembled again from the copied parts. Other URLs keep their text.
  if (url->protocol == URL_PROT_HTTP)
    copy->changed = 1;
  else
    Store(&copy->url, url->url);
  return copy;
}

void SetCurl(url_object* url, const char* text) {
  if (url == nullptr) return;
  // A NULL text leaves url NULL; Parse then reads it as "" and empties the parts.
  Store(&url->url, text);
  Parse(url);
}

char* URLGetUrl(url_object* url) {
  if (url == nullptr) return nullptr;
  Assemble(url);
  return url->url != nullptr ? strdup(url->url) : nullptr;
}

char* URLGetUser(url_object* url) {
  if (url == nullptr) return nullptr;
  Assemble(url);
  return url->user;
}

char* URLGetPassword(url_object* url) {
  if (url == nullptr) return nullptr;
  Assemble(url);
  return url->password;
}

char* URLGetHost(url_object* url) {
  if (url == nullptr) return nullptr;
  Assemble(url);
  return url->host;
}

char* URLGetCSID(url_object* url) {
  if (url == nullptr) return nullptr;
  Assemble(url);
  return url->path;
}

int URLGetProtocol(const url_object* url) { return url != nullptr ? url->protocol : 0; }

const char* URLGetProtocolString(const url_object* url) {
  // The range test guards the table against a number written straight into the struct.
  // URL_PROT_NONE passes it and gives "".
  if (url == nullptr || url->protocol < 0 || url->protocol >= kProtocolCount) return nullptr;
  return URLProtStrings[url->protocol];
}

int URLGetPort(const url_object* url) { return url != nullptr ? url->port : 0; }
char* URLGetExtra(const url_object* url) { return url != nullptr ? url->extra : nullptr; }
_CALDICT* URLGetParams(const url_object* url) { return url != nullptr ? url->params : nullptr; }
char* URLGetRemainder(const url_object* url) { return url != nullptr ? url->remainder : nullptr; }

// Generates setters that differ only in the field they replace. The text goes in as given: neither
// the setter nor Assemble encodes it.
#define URL_TEXT_SETTER(function, field)            \
  void function(url_object* url, const char* text) { \
    if (url == nullptr) return;                      \
    Store(&url->field, text);                        \
    url->changed = 1;                                \
  }
URL_TEXT_SETTER(URLSetUser, user)
URL_TEXT_SETTER(URLSetPassword, password)
URL_TEXT_SETTER(URLSetHost, host)
URL_TEXT_SETTER(URLSetExtra, extra)
URL_TEXT_SETTER(URLSetCSID, path)
#undef URL_TEXT_SETTER

void URLSetPort(url_object* url, int port) {
  if (url == nullptr || url->port == port) return;
  url->port = port;
  url->changed = 1;
}

void URLSetProtocol(url_object* url, int protocol) {
  // An equal number returns early and leaves the changed flag alone, so the text is not rebuilt
  // for nothing.
  if (url == nullptr || protocol < 0 || protocol >= kProtocolCount || url->protocol == protocol)
    return;
  url->protocol = protocol;
  url->changed = 1;
}

void URLSetParams(url_object* url, _CALDICT* params) {
  if (url == nullptr) return;
  // The dictionary already held must not be freed when it is handed back. Such a call just marks
  // the object changed, which brings edits made through URLGetParams into the text.
  if (params != url->params) FreeParams(url);
  url->params = params;
  url->changed = 1;
}

char* URLGetPath(const url_object* url) {
  if (url == nullptr || url->path == nullptr) return nullptr;
  // "a/b/c.ics" gives "a/b/".
  const char* slash = strrchr(url->path, '/');
  if (slash == nullptr) return CopyText("");
  return CopyText(std::string(url->path, static_cast<size_t>(slash - url->path) + 1));
}

char* CSIDPath(const url_object* url) {
  const char* path = url != nullptr ? url->path : nullptr;
  // "a/b/c.ics" gives "a" here, and a path that starts with a slash gives "".
  const char* slash = path != nullptr ? strchr(path, '/') : nullptr;
  if (slash == nullptr) return CopyText("");
  return CopyText(std::string(path, static_cast<size_t>(slash - path)));
}

void URLSetPath(url_object* url, const char* directory) {
  if (url == nullptr) return;
  std::string old = Str(url->path);
  size_t slash = old.rfind('/');
  // With the old path "a/b.ics" and the directory "new", the segment is "b.ics" and the result
  // "new/b.ics". A NULL directory gives "/b.ics".
  std::string segment = slash == std::string::npos ? old : old.substr(slash + 1);
  std::string path = Str(directory);
  if (path.empty() || path.back() != '/') path += "/";
  URLSetCSID(url, (path + segment).c_str());
}

void URLEncode(void) {}
void URLDecode(void) {}

char* LocalFileToURL(const url_object* url) {
  if (url == nullptr) return nullptr;
  return static_cast<char*>(calloc(1, kLocalFileBuffer));
}

int IsLocalFile(const url_object* url) {
  return url != nullptr && url->url != nullptr && url->url[0] == '/' ? 1 : 0;
}

char* ToLocalFile(const url_object* url) {
  if (url == nullptr) return nullptr;
  std::string text = Str(url->url);
  if (text.compare(0, 1, "/") == 0) return CopyText(text);
  if (StartsWithNoCase(text, "resource://")) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      printf("RESOURCE protocol error in url_parser::ResourceIntoFileURL 1\n");
      return nullptr;
    }
    std::string file_url = std::string("file:///") + cwd + "/" + text.substr(11);
    return CopyText(FileName(file_url.substr(7)));
  }
  if (StartsWithNoCase(text, "file://") || StartsWithNoCase(text, "capi://"))
    return CopyText(FileName(text.substr(7)));
  return CopyText("");
}

void ResolveFileURL(url_object* url) {
  if (url == nullptr) return;
  // ToLocalFile reads the URL text, not the path, so this conversion lasts only when no name comes
  // back. Otherwise the path is replaced below, with "" if the URL has no local name.
  if (url->path != nullptr) ConvertToURLFileChars(url->path);
  char* name = ToLocalFile(url);
  if (name == nullptr) return;
  URLSetCSID(url, name);
  free(name);
}

void ConvertToURLFileChars(char* text) {
  if (text == nullptr) return;
  // The offset of the hit in one table picks the character in the other: "C:\dir" becomes
  // "C|/dir". The loop stops at the terminator, which strchr would otherwise find in the table.
  for (char* p = text; *p != '\0'; p++)
    if (const char* hit = strchr(gtpDecodedFileChars, *p)) *p = gtpEncodedFileChars[hit - gtpDecodedFileChars];
}

void ConvertToFileChars(char* text) {
  if (text == nullptr) return;
  // Slashes are left alone, so "C:\dir" sent through both conversions ends as "C:/dir".
  for (char* p = text; *p != '\0'; p++)
    if (*p == '|') *p = ':';
}

}  // extern "C"
