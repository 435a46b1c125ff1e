// UTF-8 and UTF-16 conversions.
#include <cstdlib>
#include <cstring>

#include "internal/utf.h"
#include "stylist_c.h"

namespace stylist::internal {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at in[*i]; advances *i past it (one byte for a bad sequence).
char32_t Next(std::string_view in, size_t* i) {
  // The cast is needed because plain char may be signed, and bytes from 0x80 up would then turn
  // negative.
  auto b = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  unsigned char c = b(*i);
  if (c < 0x80) {
    ++*i;
    return c;
  }
  size_t n;
  char32_t cp;
  // The smallest code point each length may carry. C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, cp = c & 0x07, min = 0x10000;
  } else {
    ++*i;
    return kReplacement;
  }
  // The last byte needed stands at *i + n. A text ending in E2 82 gives two replacements, one for
  // the cut lead byte and one for the stray continuation byte.
  if (*i + n >= in.size()) {
    ++*i;
    return kReplacement;
  }
  for (size_t k = 1; k <= n; ++k) {
    if ((b(*i + k) & 0xC0) != 0x80) {
      ++*i;
      return kReplacement;
    }
    // For C3 A9, 0x03 shifted by six is 0xC0, and with 0x29 it gives U+00E9.
    cp = (cp << 6) | (b(*i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*i;
    return kReplacement;
  }
  *i += n + 1;
  return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // Enough for any input, since no byte yields more than one unit: four bytes make at most two.
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    char32_t cp = Next(in, &i);
    if (cp >= 0x10000) {
      // U+1F4C5 leaves 0xF4C5: the upper ten bits, 0x3D, give D83D and the lower ten, 0xC5, give
      // DCC5.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Half of a surrogate pair without its partner has no UTF-8 form.
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // U+20AC splits into 0x2, 0x02 and 0x2C, written as E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace stylist::internal

// A null `in` counts as empty text and gives a buffer with the terminator alone and the result 0.
extern "C" int utf8_to_ucs2(const unsigned char* in, unsigned short** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  std::u16string text =
      stylist::internal::Utf8ToUtf16(in != nullptr ? reinterpret_cast<const char*>(in) : "");
  // One unit more than the text, for the terminator that the returned count leaves out.
  auto* buffer = static_cast<unsigned short*>(malloc((text.size() + 1) * sizeof(unsigned short)));
  if (buffer == nullptr) return -1;
  memcpy(buffer, text.data(), text.size() * sizeof(unsigned short));
  buffer[text.size()] = 0;
  *out = buffer;
  return static_cast<int>(text.size());
}
