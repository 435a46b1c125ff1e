// Values of the script page: single-quoted strings escaped so that no value ends its
// literal, its line or the script element, and the folding of long lines inside
// string literals.
#pragma once

#include <string>

#include "dbt_buffer.h"

namespace zrscript {

// The value escaped for a single-quoted script string: quotes, backslash, backspace,
// form feed and line ends become escapes, and "'+'" is put after a "/" that follows
// "<" or precedes "s" or "S", and after a "<" that precedes "!", "s" or "S", so that
// no script tag or comment opening of any letter case can appear.
std::string Escape(const std::string& value);
// The value converted from UTF-8 to the HTTP character set of language ("en" when
// NULL; an empty language leaves it as it is); empty when the conversion fails.
std::string Convert(const char* value, const char* language);

// Breaks every line longer than 154 bytes at 153 bytes from its start by inserting
// "'+\n'" inside a string literal; the break moves back to the nearest place inside a
// literal that splits neither an escape nor a character, and a line without one is
// left whole. After a break the scan goes on at the next line; one second scan starts
// after the last break.
void Fold(dbtplugin::Buffer& buffer);

}  // namespace zrscript
