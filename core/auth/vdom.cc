// Result codes and messages of the directory layer.

#include "ovk_vdom.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "calservice.h"
#include "internal/dirlink_internal.h"
#include "internal/ldfilter.h"
#include "qzlog.h"

// The position is the key: the entry for code c stands at c - OVK_VDOM_FIRST_CODE, so an entry put
// in or taken out in the middle shifts every later code. Entries such as 109 and 110 are printf
// formats whose conversions must agree with the arguments callers pass, and 135 to 142 are plain
// words rather than messages. The closing null lets a reader walk the table without knowing its
// length.
extern "C" const char* const ovkVdomStrings[] = {
    /* 100 */ "ovkLdapServer: Success",
    /* 101 */ "ovkLdapServer: Null argument to function",
    /* 102 */ "ovkLdapServer: Missing ldap configuration information in ovk.conf",
    /* 103 */ "ovkLdapServer: Missing local.adminuserbinddn or local.adminusercred",
    /* 104 */ "ovkLdapServer: Function not implemented",
    /* 105 */ "ovkLdapServer: Ldap Server data structure unfilled",
    /* 106 */ "ovkLdapServer: Unable to connect to ldap server",
    /* 107 */ "ovkLdapServer: Almanor type unknown",
    /* 108 */ "ovkLdapServer: No memory",
    /* 109 */ "ovkLdapServer: Failed to connect to ldap server %s => %s",
    /* 110 */ "ovkLdapServer: Failed to connect to ldap server %s, will retry for %d seconds",
    /* 111 */ "Cannot initialize domain map: %s",
    /* 112 */ "ovkDirectory : Error => ",
    /* 113 */ "No string available for this code",
    /* 114 */ "ovkDirectory : Cannot initialize SASL %s",
    /* 115 */ "ovkDirectory : Bad torvo_gethostbyname call",
    /* 116 */ "ovkDirectory : Bad hostname call",
    /* 117 */ "ovkDirectory : Couldn't authenticate proxy user",
    /* 118 */ "ovkDirectory : Sasl plain error: %s",
    /* 119 */ "ovkDirectory : Attempted proxy login is not site administrator",
    /* 120 */ "ovkDirectory : Attempted proxy login not site administrator: %s",
    /* 121 */ "ovkDirectory : Missing user id for authentication",
    /* 122 */ "ovkDirectory : Server not configured for anonymous login",
    /* 123 */ "ovkDirectory : Missing password for login",
    /* 124 */ "ovkDirectory : Unable to initialize login data for finish function",
    /* 125 */ "ovkDirectory : Failed to perform fail login",
    /* 126 */ "ovkDirectory : Finish login failure",
    /* 127 */ "ovkDirectory : User doesn't have http access rights",
    /* 128 */ "ovkDirectory : Server not configured for proxy authentication",
    /* 129 */ "ovkDirectory : User does not have proxy administrator rights",
    /* 130 */ "ovkDirectory : Proxy failure status 401",
    /* 131 */ "ovkDirectory : Failure making sasl connection",
    /* 132 */ "ovkVdom : Can't read default domain from ovk.conf - service.defaultdomain",
    /* 133 */ "ovkVdom : Missing default domain or separators from ovk.conf",
    /* 134 */ "ovkLoginId : Failure canonicalizing the login id",
    /* 135 */ "ug",
    /* 136 */ "auth",
    /* 137 */ "ovkLdapServer : Missing User/Group host and/or port number",
    /* 138 */ "orvalen.local",
    /* 139 */ "@",
    /* 140 */ "all",
    /* 141 */ "primary",
    /* 142 */ "select",
    /* 143 */ "Domain Access: login id is missing domain part",
    /* 144 */ "ovkDomain: The attribute for the domain entry isn't in the directory",
    /* 145 */ "ovkDomain: Missing dmap cache on initialization from directory",
    /* 146 */ "ovkDomain: Bad ID for the attribute",
    /* 147 */ "ovk Many: No memory for the returning array",
    /* 148 */ "ovkDomain: No osi path",
    /* 149 */ "ovkSeveral: this function requires virtual domain support installed.",
    /* 150 */ "ovkLdapFilterInfo: Missing one or more filter arguments.",
    /* 151 */ "ovkLdapFilterInfo: Unknown filter type",
    /* 152 */ "ovkLdapFilterInfo: Filter is too large for buffer.",
    /* 153 */ "ovkLdapFilterInfo: Unknown argument type in the filter template.",
    /* 154 */ "ovkLdapServer: There are no entries in the list",
    /* 155 */ "ovkLdapServer: There was an ldap error.",
    /* 156 */ "ovkEntry: The namespace for domain is not a valid DNS or not in virtual domain mode",
    /* 157 */ "ovkDirectory: The namespace for the domain includes another namespace.",
    /* 158 */ "ovkDn: Badly formed rdn.",
    /* 159 */ "ovkCalid: Calendar id contains invalid characters or two colons.",
    /* 160 */ "ovkCalid: Calendar id has more than one domain.",
    /* 161 */ "ovkCalid: Calendar id is missing domain in virtual domain mode.",
    /* 162 */ "ovkCalid: Calendar id's user part doesn't match primary owner id.",
    /* 163 */ "ovkCalid: Calendar id doesn't have the user part.",
    /* 164 */ "ldap : Too many domain entries",
    /* 165 */ "tkrealm : Domain already exists",
    /* 166 */ "tkrealm : Existing Domain upgraded with Calendar Service",
    /* 167 */ "ovkLdapFilterInfo: Missing substitute value for filter parameter",
    nullptr,
};

namespace {

// Counts characters without the terminator, which is why the buffer below is one larger.
constexpr size_t kMessageMax = 1024;

// Expands the table text of code with the caller's arguments and logs the result, cut at 1024
// characters. The arguments must match the entry in number and type: code 110 takes a string and
// then an int. An unknown code gives the fallback text, which has no conversions, so the arguments
// are then ignored. The caller starts and ends ap.
void LogFormatted(int code, va_list ap) {
  char buf[kMessageMax + 1];
  // The format is the table's own text, never outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vsnprintf(buf, sizeof buf, ovk_vdom_getString(code), ap);
#pragma GCC diagnostic pop
  // The finished text goes out as data, so a percent sign that came in through an argument is not
  // expanded a second time.
  ovk_vdom_log(buf);
}

}  // namespace

extern "C" {

const char* ovk_vdom_getString(int code) {
  // Zero is mapped before the range check, which would otherwise turn plain success into the
  // fallback text.
  if (code == 0) code = OVK_VDOM_FIRST_CODE;
  // Keeps the index inside the table for whatever int comes in: 132 reads entry 32, while 99 or
  // 168 becomes 113 and reads entry 13.
  if (code < OVK_VDOM_FIRST_CODE || code > OVK_VDOM_LAST_CODE) code = 113;
  return ovkVdomStrings[code - OVK_VDOM_FIRST_CODE];
}

void ovk_vdom_log(const char* text) {
  // The fixed "%s" keeps conversions in text from being interpreted, and a null text is logged as
  // an empty string.
  qzlog(nullptr, QZLOG_WARNING | QZLOG_FAC_GENERAL, "%s", text ? text : "");
}

// Logs the entry as it stands, so a format entry such as 111 shows its %s literally. Entries with
// conversions belong to the ovk_vdom_log_msg functions.
void ovk_vdom_log_code(int code) { ovk_vdom_log(ovk_vdom_getString(code)); }

// The digit in the name is not enforced: this function and the two after it have the same body,
// and what counts is that the arguments fit the conversions in the table entry.
void ovk_vdom_log_msg_1(int code, ...) {
  va_list ap;
  va_start(ap, code);
  LogFormatted(code, ap);
  // Each va_start needs its va_end in the same function, so this cannot move into LogFormatted.
  va_end(ap);
}

void ovk_vdom_log_msg_2(int code, ...) {
  va_list ap;
  va_start(ap, code);
  LogFormatted(code, ap);
  va_end(ap);
}

void ovk_vdom_log_msg_3(int code, ...) {
  va_list ap;
  va_start(ap, code);
  LogFormatted(code, ap);
  va_end(ap);
}

// Joins the text and the detail by concatenation, not formatting, so percent signs in detail stay
// literal, and so do conversions in the entry itself. The whole message, separator included, is
// limited to 1024 characters, and 70 is passed on as the exit code.
void ovk_vdom_fatal(int code, const char* detail) {
  std::string message = ovk_vdom_getString(code);
  if (detail && *detail) message = message + " : " + detail;
  if (message.size() > kMessageMax) message.resize(kMessageMax);
  calservice_exit_fatal(message.c_str(), 70);
}

// Neither result is zero (the tests expect 10 for equal and 11 for different), so compare with the
// constants and do not use the value as a truth value or for sorting. A null on either side, or on
// both, is different.
int ovk_vdom_strcasecmp(const char* a, const char* b) {
  if (!a || !b) return OVK_VDOM_DIFFERENT;
  return strcasecmp(a, b) == 0 ? OVK_VDOM_EQUAL : OVK_VDOM_DIFFERENT;
}

}  // extern "C"

namespace dirlink {

std::string EscapeFilterValue(const char* value) {
  // A null value becomes an empty string, since strlen must not be given null.
  if (!value) return std::string();
  return ldappool::EscapeFilterValue(value, strlen(value));
}

}  // namespace dirlink
