// Simple URLs: parsing attendee and lookup texts into typed records and writing them
// back in qualified form.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "config.h"
#include "dwpport.h"
#include "internal/records.h"
#include "strarray.h"

namespace {

// One row ties a type code to its configured name and value prefix. PrefixOf searches by code,
// getSimpURLType by prefix and getSimpURLTypeFromPref by name, so a new row changes parsing,
// configuration and output together.
struct Kind {
  int code;
  const char* name;   // configured kind name
  const char* prefix; // value prefix, or nullptr
};

// In the order getSimpURLType tests the prefixes.
const Kind kPrefixed[] = {
    {CAL_SIMPLE_URL_UID, "uid", "uid="},
    {CAL_SIMPLE_URL_CALID, "calid", "calid="},
    {CAL_SIMPLE_URL_CN, "cn", "cn="},
    {CAL_SIMPLE_URL_GID, "gid", "gid="},
    {CAL_SIMPLE_URL_MAIL, "mail", "mail="},
    {CAL_SIMPLE_URL_MEMBERURL, "memberurl", "memberurl="},
    {CAL_SIMPLE_URL_UNIQUEMEMBER, "uniquemember", "uniquemember="},
    {CAL_SIMPLE_URL_RES, "res", "res="},
};

// MAILTO, CAP and UNKNOWN have no row and give nullptr, which Qualify relies on to choose the
// scheme it writes.
const char* PrefixOf(int type) {
  for (const Kind& k : kPrefixed)
    if (k.code == type) return k.prefix;
  return nullptr;
}

// A text shorter than the prefix differs at its terminator, so the comparison stops there and does
// not read past the end.
bool StartsNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// The setting is looked up on each call, with "uid" handed over as the default. A name that
// getSimpURLTypeFromPref does not know becomes CAL_SIMPLE_URL_UNKNOWN.
int ConfiguredKind(const char* key) {
  return getSimpURLTypeFromPref(config_get_string(config_getdefaultcache(), key, "uid"));
}

// A record from parts; an empty value or host is passed as absent by the caller.
cal_simple_url* Make(int type, const std::string* host, const std::string* value) {
  // The c_str pointers need to live only for this call, since the record makes its own copies with
  // strdup.
  return cal_simple_url_with_param_NEW(type, host != nullptr ? host->c_str() : nullptr,
                                       value != nullptr ? value->c_str() : nullptr);
}

cal_simple_url* ParseScheme(const std::string& text, size_t sep) {
  std::string scheme = text.substr(0, sep);
  std::string rest = text.substr(sep + 3);
  std::string host, value;
  bool has_host = false, has_value = false;
  size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    value = rest;
    has_value = true;
  } else {
    host = rest.substr(0, slash);
    has_host = !host.empty();
    value = rest.substr(slash + 1);
    has_value = !value.empty();
  }
  int type = getSimpURLType(scheme.c_str(), has_value ? value.c_str() : nullptr);
  if (!has_host) host = "localhost";
  return Make(type, &host, has_value ? &value : nullptr);
}

int Qualify(const cal_simple_url* url, char** out) {
  const int type = url->type;
  const char* value = url->value;
  const char* host = url->host;
  std::string q;
  switch (type) {
    case CAL_SIMPLE_URL_MAIL:
      break;
    case CAL_SIMPLE_URL_MAILTO:
      // A record with value "jo" and host "x" gives "mailto:jo@x". One parsed from "mailto:jo@x"
      // holds the whole address as its value and no host, so no second @ is added.
      q = "mailto:";
      if (value != nullptr) q += value;
      if (host != nullptr) q.append("@").append(host);
      break;
    case CAL_SIMPLE_URL_CAP:
    case CAL_SIMPLE_URL_UNKNOWN:
    default: {
      const char* prefix = PrefixOf(type);
      q = prefix != nullptr ? "ovk://" : (type == CAL_SIMPLE_URL_CAP ? "cap://" : "other://");
      if (host != nullptr) q += host;
      if (value != nullptr) {
        q += "/";
        if (prefix != nullptr) {
          // The prefix once: a value parsed from "ovk://" form already carries it.
          q.append(prefix).append(cal_simple_val(url));
        } else {
          q += value;
        }
      }
      break;
    }
  }
  *out = strdup(q.c_str());
  return *out != nullptr ? 0 : 1;
}

int QualifyText(const char* text, char** qualified, bool as_group) {
  if (qualified == nullptr) return 1;
  *qualified = nullptr;
  // Null and empty texts stop here, with *qualified already null, so the caller can free it
  // whatever the result.
  cal_simple_url* url = cal_simple_url_from_string(text);
  if (url == nullptr) return 1;
  if (as_group) url->type = CAL_SIMPLE_URL_GID;
  int rc = cal_simple_url_qualify_string(url, qualified);
  cal_simple_url_Free(&url);
  return rc;
}

}  // namespace

extern "C" {

cal_simple_url* cal_simple_url_with_param_NEW(int type, const char* host, const char* value) {
  auto* url = static_cast<cal_simple_url*>(calloc(1, sizeof(cal_simple_url)));
  if (url == nullptr) return nullptr;
  url->type = type;
  url->host = host != nullptr ? strdup(host) : nullptr;
  url->value = value != nullptr ? strdup(value) : nullptr;
  // A null field is an error only when its argument was set; an absent host or value is a valid
  // record.
  if ((host != nullptr && url->host == nullptr) || (value != nullptr && url->value == nullptr)) {
    cal_simple_url_Free(&url);
    return nullptr;
  }
  return url;
}

cal_simple_url* cal_simple_url_from_string(const char* ctext) {
  if (ctext == nullptr || *ctext == '\0') return nullptr;
  std::string text(ctext);
  // This must precede the general "://" search, which would also match and hand the text to
  // ParseScheme, where a scheme other than "ovk" yields CAL_SIMPLE_URL_UNKNOWN.
  if (StartsNoCase(ctext, "res://")) {
    std::string value = text.substr(6);
    return Make(CAL_SIMPLE_URL_RES, nullptr, value.empty() ? nullptr : &value);
  }
  size_t sep = text.find("://");
  if (sep != std::string::npos) return ParseScheme(text, sep);
  if (StartsNoCase(ctext, "mailto:")) {
    std::string value = text.substr(7);
    return Make(CAL_SIMPLE_URL_MAILTO, nullptr, value.empty() ? nullptr : &value);
  }
  size_t at = text.find('@');
  if (at != std::string::npos) {
    int type = ConfiguredKind("calstore.unqualifiedattendee.fmt2.type");
    if (type == CAL_SIMPLE_URL_MAILTO) return Make(type, nullptr, &text);
    std::string value = text.substr(0, at);
    std::string host = text.substr(at + 1);
    return Make(type, host.empty() ? nullptr : &host, &value);
  }
  std::string localhost = "localhost";
  // A text with a space, such as "Jo Smith", takes its kind from the fmt3 setting, and a single
  // word such as "jo" from fmt1.
  if (text.find(' ') != std::string::npos)
    return Make(ConfiguredKind("calstore.unqualifiedattendee.fmt3.type"), &localhost, &text);
  return Make(ConfiguredKind("calstore.unqualifiedattendee.fmt1.type"), &localhost, &text);
}

int cal_simple_url_Free(cal_simple_url** url) {
  if (url == nullptr) return 1;
  if (*url == nullptr) return 2;
  free((*url)->host);
  free((*url)->value);
  free(*url);
  *url = nullptr;
  return 0;
}

int cal_simple_url_FreeList(array_t** list) {
  return commonops::records::FreeList<cal_simple_url, cal_simple_url_Free>(list);
}

// The result points into the record, so it must not be freed and is valid only as long as
// url->value is.
const char* cal_simple_val(const cal_simple_url* url) {
  if (url == nullptr || url->value == nullptr) return nullptr;
  const char* prefix = PrefixOf(url->type);
  // Only the prefix of the record's own type is removed: under UID, "UID=jo" gives "jo" while
  // "cn=jo" stays whole.
  if (prefix != nullptr && strchr(url->value, '=') != nullptr && StartsNoCase(url->value, prefix))
    return url->value + strlen(prefix);
  return url->value;
}

int cal_simple_url_IsEmailAttendee(const char* text) {
  cal_simple_url* url = cal_simple_url_from_string(text);
  // The answer is taken before the release sets url to null. For "jo@x" it depends on the fmt2
  // setting being "mailto".
  int yes = url != nullptr && url->type == CAL_SIMPLE_URL_MAILTO;
  cal_simple_url_Free(&url);
  return yes ? 1 : 0;
}

int getSimpURLType(const char* scheme, const char* value) {
  if (scheme == nullptr || value == nullptr || strcasecmp(scheme, "ovk") != 0)
    return CAL_SIMPLE_URL_UNKNOWN;
  // Each prefix ends in "=" and none begins another, so at most one row can match.
  for (const Kind& k : kPrefixed)
    if (StartsNoCase(value, k.prefix)) return k.code;
  return CAL_SIMPLE_URL_UNKNOWN;
}

int getSimpURLTypeFromPref(const char* name) {
  if (name == nullptr || *name == '\0') return CAL_SIMPLE_URL_UNKNOWN;
  // These two kinds have no value prefix and so no row in the table, which is why they are
  // compared by hand.
  if (strcasecmp(name, "mailto") == 0) return CAL_SIMPLE_URL_MAILTO;
  if (strcasecmp(name, "cap") == 0) return CAL_SIMPLE_URL_CAP;
  for (const Kind& k : kPrefixed)
    if (strcasecmp(name, k.name) == 0) return k.code;
  return CAL_SIMPLE_URL_UNKNOWN;
}

int cal_simple_url_qualify_string(const cal_simple_url* url, char** text) {
  if (url == nullptr || text == nullptr) return 1;
  return Qualify(url, text);
}

int qualify_string(const char* text, char** qualified) {
  return QualifyText(text, qualified, false);
}

int qualify_string_as_group_only(const char* text, char** qualified) {
  return QualifyText(text, qualified, true);
}

int qualify_string_list(const array_t* texts, array_t** list) {
  if (list == nullptr) return 1;
  *list = nullptr;
  if (texts == nullptr) return 1;
  array_t* out = strarray_new();
  if (out == nullptr) return 1;
  for (unsigned int i = 0; i < array_count(texts); i++) {
    char* q = nullptr;
    // An entry that can't be qualified, such as an empty text, is left out and the call still
    // returns 0. The result may be shorter than the input, so positions need not correspond.
    if (qualify_string(static_cast<const char*>(array_elementat(texts, i)), &q) == 0)
      strarray_append(out, q);
    free(q);
  }
  *list = out;
  return 0;
}

}  // extern "C"
