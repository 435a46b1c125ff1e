// The expression test of the rule-based calendar lookup.
#pragma once

#include "ovk_api.h"

OVK_BEGIN_C

/* 1 when the POSIX basic regular expression matches somewhere in text (anchors
 * honoured), else 0; an expression that does not compile, or a NULL argument, never
 * matches. Thread-safe: every call compiles into its own buffer. */
OVK_EXPORT int RegExpMatch(const char* expression, const char* text);

OVK_END_C
