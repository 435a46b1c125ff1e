/* Shell-style wildcard matching with a score. */
#ifndef QUILLO_WILDMAT_H
#define QUILLO_WILDMAT_H

#include "ovk_api.h"

OVK_BEGIN_C

/* 0 when text does not match pattern, else a positive score. */
OVK_EXPORT int wildmat(const char* text, const char* pattern);
/* 1 when the string holds any of * ? [ ] ^ or a backslash. */
OVK_EXPORT int iswildpat(const char* s);

OVK_END_C

#endif
