/*
 * libdirlink: result codes and messages of the directory layer.
 *
 * Conventions of the whole directory layer (every ovk_/ovk* header):
 * - 0 is success; 100/101 answer yes/no questions; 10/11 are equal/different in
 *   comparisons; 101 also reports a missing argument; -1 is a failure without a code
 *   of its own; 100-167 are the codes of the message table below.
 * - Objects follow one pattern: _new allocates and initialises (NULL on failure, the
 *   code in an int out-parameter), _init initialises a caller-provided object,
 *   _reInit releases and initialises again, _clear releases what the object holds,
 *   _free(&p) clears, releases and sets the caller's pointer to NULL. Every operation
 *   accepts a missing (NULL) object.
 * - Texts are NUL-terminated. Returned texts documented as new are malloc'ed and
 *   freed by the caller with free(); others are borrowed from their object.
 * - Process-wide settings are written during single-threaded start-up (the _prime and
 *   _set_ operations) and read without locks afterwards.
 */
#ifndef OVK_VDOM_H
#define OVK_VDOM_H

#include "ovk_api.h"

OVK_BEGIN_C

#define OVK_VDOM_SUCCESS 0
#define OVK_VDOM_YES 100
#define OVK_VDOM_NO 101
#define OVK_VDOM_EQUAL 10
#define OVK_VDOM_DIFFERENT 11
#define OVK_VDOM_FAILURE (-1)

/* First and last code of the message table. */
#define OVK_VDOM_FIRST_CODE 100
#define OVK_VDOM_LAST_CODE 167

/* One text for each code 100-167, in code order, then NULL. Texts holding %s or %d
 * are formats. */
OVK_EXPORT extern const char* const ovkVdomStrings[];

/* The constant text of a code: 0 gives the text of 100, codes outside 100-167 the text
 * of 113 ("No string available for this code"). Never NULL. */
OVK_EXPORT const char* ovk_vdom_getString(int code);

/* Writes the text unchanged (never as a format) at Warning, facility General, to the
 * process's default log. */
OVK_EXPORT void ovk_vdom_log(const char* text);
OVK_EXPORT void ovk_vdom_log_code(int code);
/* Fill the code's text as a format with the arguments (whose types must match its
 * conversions) into 1024 characters, cut if longer, and log it with ovk_vdom_log. */
OVK_EXPORT void ovk_vdom_log_msg_1(int code, ...);
OVK_EXPORT void ovk_vdom_log_msg_2(int code, ...);
OVK_EXPORT void ovk_vdom_log_msg_3(int code, ...);

/* Ends the process with exit code 70: the message is the code's text, or the text,
 * " : " and detail when detail is not NULL or empty (cut to 1024 characters). */
OVK_EXPORT void ovk_vdom_fatal(int code, const char* detail) __attribute__((noreturn));

/* 10 when the two texts are equal ignoring ASCII case, 11 when they differ or either
 * is NULL. */
OVK_EXPORT int ovk_vdom_strcasecmp(const char* a, const char* b);

OVK_END_C

#endif
