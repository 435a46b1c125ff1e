// Filter templates of the directory lookups and the substitution of values into them.

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/lookup_internal.h"
#include "internal/persona_internal.h"
#include "userlookup.h"

extern "C" {

// Builds LDAP search filters by putting lookup values into templates, which come from the
// configuration or from the defaults below. ReplaceString fills one value into a template;
// ReplaceStrings repeats a sub-template for each word and puts the joined clauses into an outer
// template. In both, Escaped prepares the value first, so that text from a request cannot change
// the structure of the filter, and runs of stars are reduced last. In templates %s is the value
// with its wildcards as the policy leaves them, %o the value without them, %h the second value and
// %w a match chosen by length. The C functions at the end wrap these steps and turn exceptions
// into error codes.
const char* const pkDefaultLookupQueryStrUIDSearch =
    "(|(uid=%o)(&(cn=%w)(|(objectclass=groupofuniquenames)(objectclass=ovkCalendarResource)"
    "(objectclass=person))))";
// The %s stands where whole clauses belong, not a value: it is meant for ReplaceStrings, which
// inserts the joined copies of a sub-template such as "(cn=%w)".
const char* const pkDefaultLookupQueryStrCNSearch =
    "(&%s(|(objectclass=groupofuniquenames)(objectclass=ovkCalendarResource)"
    "(objectclass=person)))";
const char* const pkDefaultLookupQueryStrCNSearch_Sub = "(cn=%w)";
const char* const pkDefaultLookupQueryStrGIDSearch = "(&(cn=%s)(objectclass=groupofuniquenames))";
const char* const pkDefaultLookupQueryStrResSearch = "(&(cn=%s)(objectclass=ovkCalendarResource))";
const char* const pkDefaultLookupQueryStrResUGLDAPSearch =
    "(&(cn=%s)(objectclass=ovkCalendarResource))";
const char* const pkDefaultLookupQueryStrMailtoInDomainSearch =
    "(|(mail=%s)(mail=%s)(mail=*<%s>*)(uid=%o))";
const char* const pkDefaultLookupQueryStrMailtoOutDomainSearch = "(|(mail=%s)(uid=%o))";
const char* const pkDefaultLookupQueryStrUIDDirect =
    "(|(uid=%s)(&(cn=%s)(|(objectclass=groupofuniquenames)(objectclass=ovkCalendarResource)"
    "(objectclass=person))))";
const char* const pkDefaultLookupQueryStrCalidDirect = "(ovkCalendar=%s)";
const char* const pkDefaultLookupQueryStrCNDirect =
    "(&(cn=%s)(|(objectclass=groupofuniquenames)(objectclass=ovkCalendarResource)"
    "(objectclass=person)))";
const char* const pkDefaultLookupQueryStrMailtoCalidSearch =
    "(|(mail=%s)(mailalternateaddress=%s))";
const char* const pkDefaultLookupQueryStrUseridCalidSearch = "(|(ovkCalendar=%s)(uid=%h))";
const int iDefWildcardSize = 3;

}  // extern "C"

namespace persona {
namespace {

// Works in one pass, so the backslashes it adds are not escaped again: "a(b)" becomes "a\28b\29".
// Stars are left alone because the caller decides whether they are wildcards or plain characters.
std::string EscapeSpecial(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(')
      out += "\\28";
    else if (c == ')')
      out += "\\29";
    else if (c == '\\')
      out += "\\5c";
    else
      out += c;
  }
  return out;
}

std::string WithoutWildcards(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '*') out += c;
  return out;
}

// Must run after EscapeSpecial: "a*" becomes "a\2a", but in the reverse order the new backslash
// would be escaped too, giving "a\5c2a".
std::string EscapeStars(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '*')
      out += "\\2a";
    else
      out += c;
  }
  return out;
}

// Wrapping a value that kept its own stars doubles them: "*anna*" in %w first gives "**anna**",
// which is brought back to "*anna*".
void ReduceStars(std::string* text) {
  std::string out;
  for (char c : *text)
    if (c != '*' || out.empty() || out.back() != '*') out += c;
  *text = std::move(out);
}

// One value in its three escaped forms.
struct Escaped {
  std::string with;     // its wildcards as the policy leaves them
  std::string without;  // without its wildcards
  Escaped(const std::string& raw, WildcardPolicy policy) {
    without = EscapeSpecial(WithoutWildcards(raw));
    // The length is taken without stars but after escaping, so "(a)" counts as 7. With a minimum
    // of 3, "*an*" has length 2 and its stars become the literal "\2a".
    bool keep = policy.keep_when_long && static_cast<int>(without.size()) >= policy.minimum;
    with = keep ? EscapeSpecial(raw) : EscapeStars(EscapeSpecial(raw));
  }
  // %w: substring, prefix or exact match by length; an empty value only ever matches
  // exactly.
  std::string Wildcard(int m) const {
    int length = static_cast<int>(without.size());
    // Without this check an empty value with m = 1 would reach the prefix case and become a lone
    // "*", which matches every entry that has the attribute.
    if (length == 0) return without;
    // With m = 3, "anna" gives "*anna*", "an" gives "an*" and "a" stays "a".
    if (length >= m) return "*" + with + "*";
    if (length == m - 1) return without + "*";
    return without;
  }
};

}  // namespace

// Returns false and leaves *filter unchanged when an argument is missing, the value is empty for a
// %o, or the result is too long. A null second value counts as empty.
bool ReplaceString(const char* tmpl, const char* value, const char* second, int m,
                   WildcardPolicy policy, std::string* filter) {
  if (!tmpl || !value || !filter) return false;
  Escaped v(value, policy);
  Escaped h(second ? second : "", policy);
  // A value made only of stars is empty here as well, so "***" is refused for a template with %o.
  if (v.without.empty() && strstr(tmpl, "%o")) return false;
  std::string out;
  // Only the template is scanned, never the inserted text, so a value that contains "%s" is not
  // expanded again. Unknown placeholders and a '%' at the very end are copied as they are.
  for (const char* p = tmpl; *p; ++p) {
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    switch (p[1]) {
      case 's': out += v.with; break;
      case 'o': out += v.without; break;
      case 'h': out += h.with; break;
      case 'w': out += v.Wildcard(m); break;
      default: out += p[0]; out += p[1]; break;
    }
    ++p;
  }
  ReduceStars(&out);
  if (out.size() > kMaxFilter) return false;
  *filter = std::move(out);
  return true;
}

// Only the first placeholder of sub is replaced, once for each word. In tmpl only %s is replaced,
// and each one gets all the joined clauses.
bool ReplaceStrings(const char* tmpl, const char* sub, const std::vector<std::string>& words,
                    int m, WildcardPolicy policy, std::string* filter) {
  if (!tmpl || !sub || !filter) return false;
  const char* pct = strchr(sub, '%');
  char kind = pct ? pct[1] : '\0';
  bool placeholder = kind == 's' || kind == 'o' || kind == 'h' || kind == 'w';
  std::string joined;
  bool used = false;
  if (!placeholder) {
    joined = sub;
  } else {
    std::string before(sub, static_cast<size_t>(pct - sub));
    std::string after(pct + 2);
    for (const auto& word : words) {
      Escaped w(word, policy);
      std::string replacement;
      if (kind == 'o') {
        replacement = w.without;
      } else if (kind == 'w') {
        // Words shorter than m are dropped here, not turned into prefix matches: with "(cn=%w)"
        // and m = 3, "anna" and "of" give only "(cn=*anna*)".
        if (w.without.empty() || static_cast<int>(w.without.size()) < m) continue;
        replacement = "*" + w.with + "*";
      } else {
        replacement = w.with;
      }
      joined += before + replacement + after;
      used = true;
    }
  }
  std::string out;
  for (const char* p = tmpl; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += joined;
      ++p;
    } else {
      out += *p;
    }
  }
  ReduceStars(&out);
  // When every word was dropped there is no clause to insert, so the call fails instead of
  // returning a filter without the search words.
  if (!used || out.size() > kMaxFilter) return false;
  *filter = std::move(out);
  return true;
}

// An empty setting counts as unset, so a default cannot be switched off by configuring an empty
// text.
std::string Template(const char* key, const char* def) {
  std::string t = CfgStr(key);
  return t.empty() ? def : t;
}

// The value is not copied here and su keeps the parsed url, so keep su for as long as the value is
// in use. Null, empty and overlong values are all reported as null.
const char* LookupUrlValue(const char* fn, const char* url, UrlHolder* su) {
  su->url = url ? cal_simple_url_from_string(url) : nullptr;
  if (!su->url) {
    Log(QZLOG_DEBUG, "%s: bad url %s", fn, url ? url : "NULL");
    return nullptr;
  }
  const char* value = cal_simple_val(su->url);
  if (!value || !*value || strlen(value) > kMaxValue) {
    Log(QZLOG_DEBUG, "%s: bad value from %s", fn, url);
    return nullptr;
  }
  return value;
}

std::string Qualified(bool mode, const char* domain, const char* value) {
  char* q = allocateFilterValWithDomainNameIfNecessary(mode ? 1 : 0, domain, value);
  std::string out = q ? q : "";
  free(q);
  return out;
}

std::string ResourceTemplate(bool res_ugldap) {
  return res_ugldap
             ? Template("local.lookupldap.res.ugldap", pkDefaultLookupQueryStrResUGLDAPSearch)
             : Template("local.lookupldap.res", pkDefaultLookupQueryStrResSearch);
}

// An address in the default domain uses the in-domain template and also passes its local part,
// which a template reaches through %h. An address that starts with '@' has no local part and takes
// the other branch.
bool MailtoFilter(const char* value, int m, WildcardPolicy policy, std::string* filter) {
  const char* at = strchr(value, '@');
  std::string defdomain = CfgStr("local.smtp.defaultdomain");
  if (at && at != value && strcasecmp(at + 1, defdomain.c_str()) == 0) {
    std::string local(value, static_cast<size_t>(at - value));
    return ReplaceString(
        Template("local.lookupldap.mailto.indomain", pkDefaultLookupQueryStrMailtoInDomainSearch)
            .c_str(),
        value, local.c_str(), m, policy, filter);
  }
  return ReplaceString(
      Template("local.lookupldap.mailto.outdomain", pkDefaultLookupQueryStrMailtoOutDomainSearch)
          .c_str(),
      value, "", m, policy, filter);
}

// Gives the attribute names and object class values that ReadEntry compares with; each falls back
// to its default when not configured.
SearchAttrs::SearchAttrs()
    : status(Template("local.lookupldapsearchattr.status", "ovkStatus")),
      uid(Template("local.lookupldapsearchattr.uid", "uid")),
      mail(Template("local.lookupldapsearchattr.mail", "mail")),
      calendar(Template("local.lookupldapsearchattr.calendar", "ovkCalendar")),
      cn(Template("local.lookupldapsearchattr.cn", "cn")),
      objectclass(Template("local.lookupldapsearchattr.objectclass", "objectclass")),
      memberurl(Template("local.lookupldapsearchattr.memberurl", "memberurl")),
      uniquemember(Template("local.lookupldapsearchattr.uniquemember", "uniquemember")),
      givenname(Template("local.lookupldapsearchattr.givenname", "givenName")),
      sn(Template("local.lookupldapsearchattr.sn", "sn")),
      person(Template("local.lookupldapsearchattr.objectclass.person", "person")),
      group(Template("local.lookupldapsearchattr.objectclass.group", "groupofuniquenames")),
      resource(Template("local.lookupldapsearchattr.objectclass.calresource",
                        "ovkCalendarResource")) {}

}  // namespace persona

using namespace persona;

extern "C" {

// Returns 0 with a string in *filter that the caller must free, or 1 on any failure.
int lookup_helper_replace_string(const char* tmpl, const char* value, const char* second_value,
                                 char** filter, int m) {
  if (!filter) return 1;
  try {
    std::string out;
    if (!ReplaceString(tmpl, value, second_value, m, UserSearchWildcards(m), &out)) return 1;
    *filter = strdup(out.c_str());
    return *filter ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

int lookup_helper_replace_strings(const char* tmpl, const char* sub_template, array_t* words,
                                  char** filter, int m) {
  if (!filter) return 1;
  try {
    std::vector<std::string> list;
    for (unsigned int i = 0; i < array_count(words); ++i) {
      auto* w = static_cast<const char*>(array_elementat(words, i));
      // Null elements of the array are skipped, because a std::string cannot be built from null.
      if (w) list.emplace_back(w);
    }
    std::string out;
    if (!ReplaceStrings(tmpl, sub_template, list, m, UserSearchWildcards(m), &out)) return 1;
    *filter = strdup(out.c_str());
    return *filter ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

int lookup_helper_replace_specialchars(const char* text, char** escaped) {
  if (!text || !escaped) return 1;
  try {
    *escaped = strdup(EscapeSpecial(text).c_str());
    return *escaped ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

// out needs room for the whole text and its terminator. It may be the same buffer as text, since
// writing never gets ahead of reading.
void lookup_helper_remove_wildcards(const char* text, char* out) {
  if (!text || !out) return;
  for (; *text; ++text)
    if (*text != '*') *out++ = *text;
  *out = '\0';
}

void lookup_helper_replace_multistars(char* text) {
  if (!text) return;
  char* w = text;
  // Works in place. The test w == text comes before w[-1] so that nothing ahead of the buffer is
  // read.
  for (const char* r = text; *r; ++r)
    if (*r != '*' || w == text || w[-1] != '*') *w++ = *r;
  *w = '\0';
}

int lookup_helper_numberOfPercentStr(const char* text, const char* placeholder) {
  // An empty placeholder must be turned away: strstr finds it at every position and the loop would
  // never advance.
  if (!text || !placeholder || !*placeholder) return 0;
  int n = 0;
  size_t len = strlen(placeholder);
  for (const char* p = strstr(text, placeholder); p; p = strstr(p + len, placeholder)) ++n;
  return n;
}

// The result is a new string for the caller to free, or null for a null value. A value that
// already contains '@' is copied without adding the domain.
char* allocateFilterValWithDomainNameIfNecessary(int mode, const char* domain, const char* value) {
  if (!value) return nullptr;
  if (mode && domain && *domain && !strchr(value, '@')) {
    std::string v = std::string(value) + "@" + domain;
    return strdup(v.c_str());
  }
  return strdup(value);
}

// Without mode or domain there is no restriction and the answer is 1. With both, an address that
// is null or has no '@' gives 0.
int lookup_helper_isAllowableDomainToSearchOn(int mode, const char* domain, const char* address) {
  if (!mode || !domain) return 1;
  const char* at = address ? strchr(address, '@') : nullptr;
  if (!at) return 0;
  return strncasecmp(at + 1, domain, strlen(domain)) == 0 ? 1 : 0;
}

}  // extern "C"
