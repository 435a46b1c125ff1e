// UTF-8 and UTF-16 conversions of the document model.
#ifndef STYLIST_INTERNAL_UTF_H
#define STYLIST_INTERNAL_UTF_H

#include <cstddef>
#include <string>
#include <string_view>

namespace stylist::internal {

// Bytes that are not UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view in);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view in);

}  // namespace stylist::internal

#endif
