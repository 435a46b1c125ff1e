/*
 * libcommonops: the DWP port of a back-end server, and simple URLs: the typed form of
 * attendee, organizer and lookup texts ("mailto:" addresses, "res://" resources,
 * "ovk://" calendar addresses and bare names) and their qualified form.
 *
 * Conventions: texts handed out are new heap strings that the caller frees (free(),
 * or cal_free_dwp_ppstring for ports). Settings come from the process's default
 * configuration cache.
 */
#ifndef COMMONOPS_DWPPORT_H
#define COMMONOPS_DWPPORT_H

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* The port on which ledgerd listens when nothing else is configured. */
#define CAL_DWP_WELLKNOWN_PORT "59779"

/* Results of the port lookup. */
#define CAL_DWP_E_INVALIDARG ((int)0x80070057)
#define CAL_DWP_E_OUTOFMEMORY ((int)0x8007000e)
#define CAL_DWP_E_FAIL ((int)0x80004005)

/* ---- DWP port ----------------------------------------------------------------- */

/* *port (which must hold NULL) receives the port text of host: the value of
 * caldb.dwp.server.<host>.port when set and not empty, else the default port.
 * 0; CAL_DWP_E_INVALIDARG for a NULL argument or a *port that is not NULL;
 * CAL_DWP_E_OUTOFMEMORY; CAL_DWP_E_FAIL when the default lookup fails. */
OVK_EXPORT int cal_get_dwp_port_number(const char* host, char** port);
/* *port receives service.dwp.port when it is not empty, else "59779". 0 or CAL_DWP_E_OUTOFMEMORY. */
OVK_EXPORT int cal_get_default_dwp_port(char** port);
/* Frees *port and sets it to NULL; 0. */
OVK_EXPORT int cal_free_dwp_ppstring(char** port);

/* ---- Simple URLs ----------------------------------------------------------------- */

#define CAL_SIMPLE_URL_UID 0
#define CAL_SIMPLE_URL_CN 1
#define CAL_SIMPLE_URL_GID 2
#define CAL_SIMPLE_URL_RES 3
#define CAL_SIMPLE_URL_MAILTO 4
#define CAL_SIMPLE_URL_CAP 5
#define CAL_SIMPLE_URL_UNKNOWN 6
#define CAL_SIMPLE_URL_MEMBERURL 7
#define CAL_SIMPLE_URL_UNIQUEMEMBER 8
#define CAL_SIMPLE_URL_MAIL 10
#define CAL_SIMPLE_URL_CALID 11

typedef struct cal_simple_url {
  int type;    /* CAL_SIMPLE_URL_* */
  char* host;  /* owned, or NULL */
  char* value; /* owned, or NULL */
} cal_simple_url;

/* A new record parsed from text; NULL for a NULL or empty text or no memory. */
OVK_EXPORT cal_simple_url* cal_simple_url_from_string(const char* text);
/* A record with copies of host and value (NULL stays NULL); NULL when memory runs out. */
OVK_EXPORT cal_simple_url* cal_simple_url_with_param_NEW(int type, const char* host,
                                                         const char* value);
/* 1 for a NULL address, 2 when it holds NULL; else frees and sets it to NULL, 0. */
OVK_EXPORT int cal_simple_url_Free(cal_simple_url** url);
/* The same for a list of records and the list. */
OVK_EXPORT int cal_simple_url_FreeList(array_t** list);
/* The value without its kind prefix ("uid=", "calid=", ...) when it begins with it
 * (ignoring case); the value itself otherwise; NULL when there is no value. Borrowed
 * from url. */
OVK_EXPORT const char* cal_simple_val(const cal_simple_url* url);
/* 1 when text parses as a mailto address, else 0. */
OVK_EXPORT int cal_simple_url_IsEmailAttendee(const char* text);
/* The kind of scheme "://" value: 6 unless scheme is "ovk" (ignoring case) and value
 * begins (ignoring case) with one of the kind prefixes. */
OVK_EXPORT int getSimpURLType(const char* scheme, const char* value);
/* The kind of a configured kind name ("uid", "cn", ..., ignoring case); 6 for anything
 * else. */
OVK_EXPORT int getSimpURLTypeFromPref(const char* name);
/* *text receives the qualified form. 1 for a NULL argument or no memory, else 0. */
OVK_EXPORT int cal_simple_url_qualify_string(const cal_simple_url* url, char** text);
/* Parse text and write its qualified form (as a group, kind 2, for the second). 1 with
 * *qualified NULL when text is NULL or does not parse, 1 for a NULL qualified, else
 * cal_simple_url_qualify_string's result. */
OVK_EXPORT int qualify_string(const char* text, char** qualified);
OVK_EXPORT int qualify_string_as_group_only(const char* text, char** qualified);
/* *list receives a new string array of the qualified forms of texts (a string array);
 * texts that do not qualify are skipped. 1 for a NULL list, a NULL texts (*list NULL)
 * or no memory for the list; else 0. */
OVK_EXPORT int qualify_string_list(const array_t* texts, array_t** list);

OVK_END_C

#endif
