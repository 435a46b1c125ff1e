/*
 * Language, character-set and default-domain helpers over the character-set library
 * (glossa.h): session language ids and tags, HTTP character sets, NSPR error texts in
 * the session's language, localized files and the default domain of the wire
 * protocol. The site language is local.sitelanguage (default "en") of the default
 * configuration cache. Borrowed strings belong to the character-set library; new
 * strings are freed by the caller with free().
 */
#ifndef CALLANG_H
#define CALLANG_H

#include "ovk_api.h"

OVK_BEGIN_C

/* The language of a session: a language code ("ja", "kr", "ch", ...) and the name of
 * its character set ("Shift_JIS", "euc-jp", ...). */
typedef struct cal_i18n_langsettings {
  const char* language;
  const char* charset;
} cal_i18n_langsettings;

typedef struct cal_i18n_settings {
  cal_i18n_langsettings* langsettings;
} cal_i18n_settings;

/* The language id of a language text; NULL means the site language (whose id is that
 * of "en" when it names no known language). -1 for an unknown language text. */
OVK_EXPORT int cal_i18n_get_sessionlanguageid(const char* language);
/* The RFC 1766 tag of an id (a negative id: the site language); NULL when unknown. */
OVK_EXPORT const char* cal_i18n_get_sessionlanguagestring(int id);
/* The HTTP content character set of the id's language. */
OVK_EXPORT const char* cal_i18n_get_sessioncharset(int id);
/* The index of the id's language in NSPR's error-message languages; 1 when absent. */
OVK_EXPORT int cal_i18n_get_sessionlanguageid_et(int id);
/* The NSPR error text of error in the session's language (id -1: index 1), converted
 * into the session's character set; a new string, NULL when it cannot be had. */
OVK_EXPORT char* cal_i18n_et_message_localcharset(int error, int id);
OVK_EXPORT int cal_i18n_isdbcslanguage(int id);
OVK_EXPORT int cal_i18n_isasciistring(const char* text);
/* The first readable path of "directory/language/file", "directory/<site
 * language>/file" and "directory/en/file" (new string), or NULL (also for a NULL
 * argument). A language text that does not have the shape of a language tag (letters,
 * then subtags of letters and digits after "-" or "_") is passed over, so it can never
 * lead out of the directory. */
OVK_EXPORT char* cal_i18n_get_localized_file(const char* directory, const char* file,
                                            const char* language);
/* 1 when byte begins a double-byte character in the settings' language: "ja" with
 * "Shift_JIS" for 0x81-0x9F and 0xE0-0xFC; "ja" with "euc-jp", "kr" and "ch" for any
 * byte with the high bit set (names compared ignoring case); else 0, also for missing
 * settings. */
OVK_EXPORT int isdbcsleadbyte(const cal_i18n_settings* settings, int byte);
/* Stores a copy of dwp.defaultdomain (default "") in *domain_out: 0; 0x80070057 when
 * domain_out is NULL or *domain_out is not NULL (left unchanged). */
OVK_EXPORT int cal_get_default_domain(char** domain_out);

OVK_END_C

#endif
