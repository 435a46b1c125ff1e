/*
 * URL encoders and decoders, and the URL object that splits an absolute URL into its
 * parts and assembles it back.
 *
 * Conventions: every returned string is a new heap string that the caller frees with
 * free(), unless stated otherwise; a NULL text gives NULL. A byte is alphanumeric when
 * it is an ASCII letter or digit. The encoders are thread-safe. A URL object belongs
 * to one thread; its parts are heap strings it owns ("" for an empty part; NULL counts
 * as empty), borrowed by the getters until the part changes or URLFree.
 */
#ifndef TOOLBOX_CALURL_H
#define TOOLBOX_CALURL_H

#include "caldict.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Protocol numbers, in the order of their names "", "http", "mailto", "file", "cap",
 * "imip", "irip", "resource", "ftp". */
#define URL_PROT_NONE 0
#define URL_PROT_HTTP 1
#define URL_PROT_MAILTO 2
#define URL_PROT_FILE 3
#define URL_PROT_CAP 4
#define URL_PROT_IMIP 5
#define URL_PROT_IRIP 6
#define URL_PROT_RESOURCE 7
#define URL_PROT_FTP 8

/* The protocol names by number. */
OVK_EXPORT extern const char* const URLProtStrings[9];

typedef struct url_object {
  char* url; /* the URL text, as set or assembled */
  int protocol;
  char* user;
  char* password;
  char* host;
  int port; /* 0 or below: none */
  char* path; /* after the host's "/" */
  _CALDICT* params; /* query parameters (string values owned by the object), or NULL */
  char* extra;      /* the fragment, without "#" */
  char* remainder;  /* the text after the first blank of the text given */
  long reserved;    /* 0 */
  int changed;      /* 1: url is rebuilt from the parts when a getter needs it */
} url_object;

/* Encoders. URL: letters, digits and - _ . * @ stay, a blank becomes "+", every other
 * byte %XX (upper-case hex). Cookie: a blank becomes "+", "," %2C, ";" %3B, the rest
 * stays. HTML: double quote, "&", ">", "<" and the apostrophe become &quot; &amp; &gt;
 * &lt; &#39;, the rest stays. */
OVK_EXPORT char* url_Encode(const char* text);
OVK_EXPORT char* url_EncodeCookie(const char* text);
OVK_EXPORT char* url_EncodeHTML(const char* text);
/* Each byte replaced by table[byte] when that is not NULL; table has 256 entries. */
OVK_EXPORT char* url_EncodeCore(const char* const* table, const char* text);
/* Letters and digits stay, a blank becomes "+", every other byte ^XX. */
OVK_EXPORT char* full_Encode(const char* text);
/* Letters and digits stay, every other byte becomes "_" (same length). */
OVK_EXPORT char* alpha_Encode(const char* text);
/* "+" becomes a blank, %XX (either case) that byte unless it is 0; any other "%" is
 * copied. full_Decode: the same with "^". */
OVK_EXPORT char* url_Decode(const char* text);
OVK_EXPORT char* full_Decode(const char* text);
/* The value of a hex digit, 0 for any other character. */
OVK_EXPORT int xdtoi(int c);
/* The value of the two hex digits at the start of text; 0 when either is not one. */
OVK_EXPORT int xtoi(const char* text);

/* A new object from the text (copied and parsed), empty for NULL or ""; release with
 * URLFree. Only "http" URLs are split into parts; other URLs keep their text as given.
 * NULL when memory runs out. */
OVK_EXPORT url_object* URLCreate(const char* text);
/* A new zeroed object. */
OVK_EXPORT url_object* new_URL(void);
OVK_EXPORT void URLFree(url_object* url);
/* A new object with the parts, parameters (values copied) and settings of url, but no
 * user and password; an http URL's text is assembled from the copied parts. NULL for
 * NULL. */
OVK_EXPORT url_object* URLCopy(const url_object* url);
/* Stores a copy of the text and parses it. */
OVK_EXPORT void SetCurl(url_object* url, const char* text);

/* A new copy of the URL text (assembled first when changed); NULL when there is none. */
OVK_EXPORT char* URLGetUrl(url_object* url);
OVK_EXPORT char* URLGetUser(url_object* url);
OVK_EXPORT char* URLGetPassword(url_object* url);
OVK_EXPORT char* URLGetHost(url_object* url);
/* The path. */
OVK_EXPORT char* URLGetCSID(url_object* url);
OVK_EXPORT int URLGetProtocol(const url_object* url);
OVK_EXPORT const char* URLGetProtocolString(const url_object* url);
OVK_EXPORT int URLGetPort(const url_object* url);
/* The fragment. */
OVK_EXPORT char* URLGetExtra(const url_object* url);
/* Borrowed from the object. */
OVK_EXPORT _CALDICT* URLGetParams(const url_object* url);
OVK_EXPORT char* URLGetRemainder(const url_object* url);

/* Setters copy the text (NULL stores NULL) and mark the object changed; a NULL object
 * is ignored. */
OVK_EXPORT void URLSetUser(url_object* url, const char* user);
OVK_EXPORT void URLSetPassword(url_object* url, const char* password);
OVK_EXPORT void URLSetHost(url_object* url, const char* host);
OVK_EXPORT void URLSetExtra(url_object* url, const char* fragment);
OVK_EXPORT void URLSetCSID(url_object* url, const char* path);
/* No effect when equal. */
OVK_EXPORT void URLSetPort(url_object* url, int port);
/* Only 0 to 8, and only when different. */
OVK_EXPORT void URLSetProtocol(url_object* url, int protocol);
/* The object takes the dictionary (its values must be heap strings) and frees the one
 * it held. */
OVK_EXPORT void URLSetParams(url_object* url, _CALDICT* params);

/* New strings: the path up to and including its last "/" ("" when it has none); NULL
 * for no object or no path. */
OVK_EXPORT char* URLGetPath(const url_object* url);
/* The path up to its first "/" ("" when it has none). */
OVK_EXPORT char* CSIDPath(const url_object* url);
/* The new path: directory, "/" unless it ends with one, and the last segment of the
 * old path. */
OVK_EXPORT void URLSetPath(url_object* url, const char* directory);
/* Do nothing. */
OVK_EXPORT void URLEncode(void);
OVK_EXPORT void URLDecode(void);
/* A new empty string (a 1024-byte buffer); NULL for NULL. */
OVK_EXPORT char* LocalFileToURL(const url_object* url);
/* 1 when the URL text begins with "/", else 0. */
OVK_EXPORT int IsLocalFile(const url_object* url);
/* The local file name of a file://, capi:// or resource:// URL, a copy of a text that
 * begins with "/", "" for any other URL; NULL for NULL, or when the working directory
 * of a resource:// URL cannot be read. */
OVK_EXPORT char* ToLocalFile(const url_object* url);
/* Turns ":" into "|" and backslash into "/" in the path, then sets the path to the
 * URL's local file name. */
OVK_EXPORT void ResolveFileURL(url_object* url);
/* In place: ":" to "|" and backslash to "/" / "|" to ":". */
OVK_EXPORT void ConvertToURLFileChars(char* text);
OVK_EXPORT void ConvertToFileChars(char* text);

OVK_END_C

#endif
