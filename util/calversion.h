/*
 * Product version banner, whole-word search and error ranges.
 */
#ifndef CALVERSION_H
#define CALVERSION_H

#include "ovk_api.h"

OVK_BEGIN_C

#define CAL_ERRORRANGE_REMOTE 1 /* 11000-11999: DWP client and connection pool */
#define CAL_ERRORRANGE_STORE 2  /* 10000-10999: the calendar store */
#define CAL_ERRORRANGE_OTHER 4  /* 5000-5999 */

/* "Tarvish Almanor 6 REL-07 (built <build date>)", in a buffer that belongs to the
 * library; copy or print it at once. */
OVK_EXPORT const char* ovk_product_and_version(void);
/* The first occurrence of word in text when it starts the text or follows one of the
 * delimiters, and ends the text or precedes one of them; else NULL (a later occurrence
 * is not looked at). NULL or "" delimiters mean ",; ". The _case form ignores case. */
OVK_EXPORT char* cal_strexactstr(const char* text, const char* word, const char* delimiters);
OVK_EXPORT char* cal_strexactcasestr(const char* text, const char* word, const char* delimiters);
/* 1 when code lies in the range of the class, else 0 (always 0 for other classes). */
OVK_EXPORT int cal_checkErrorRange(int error_class, int code);

OVK_END_C

#endif
