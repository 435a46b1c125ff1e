// Character-set conversion of whole texts and of streams of buffers.
#include <unicode/ucnv.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "glossa.h"
#include "internal/glossa_internal.h"

// Holds the state of one conversion between calls: two ICU converters and the UTF-16 pivot that
// text passes through. Unread pivot text lies between pivot_source and pivot_target. Both point
// into this object, so a plain copy of the struct would still point into the old one.
struct GLOSSA_Converter {
  UConverter* from = nullptr;
  UConverter* to = nullptr;
  // The pivot keeps UTF-16 that did not fit the last output; ICU keeps the bytes of
  // an incomplete character inside the source converter.
  UChar pivot[1024];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
};

namespace {

const char* Charset(const char* name) { return name != nullptr ? name : glossa::LocalCharset(); }

// Accepts a half-built object, because GLOSSA_OpenConverter calls it when a charset failed to open
// and its pointer is still null.
void Close(GLOSSA_Converter* c) {
  if (c == nullptr) return;
  if (c->from != nullptr) ucnv_close(c->from);
  if (c->to != nullptr) ucnv_close(c->to);
  delete c;
}

// Both converters and the pivot are cleared together; if one kept its state, text left from one
// stream could come out in the next.
void Reset(GLOSSA_Converter* c) {
  ucnv_reset(c->from);
  ucnv_reset(c->to);
  c->pivot_source = c->pivot_target = c->pivot;
}

// The terminating zero is copied too. The memory comes from malloc, so the receiver releases it
// with free.
char* Duplicate(const std::string& s) {
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

}  // namespace

namespace glossa {

bool ConvertText(const char* text, size_t length, const char* from, const char* to,
                 std::string* out) {
  out->clear();
  std::unique_ptr<GLOSSA_Converter, void (*)(GLOSSA_Converter*)> c(
      GLOSSA_OpenConverter(from, to), Close);
  if (c == nullptr) return false;
  // Four output bytes per input byte plus 16 is a first guess: a text of 3 bytes starts with a
  // buffer of 28.
  std::string chunk(length * 4 + 16, '\0');
  for (;;) {
    int n = GLOSSA_ConvertBuffer(c.get(), text, length, chunk.data(), chunk.size(), 1);
    if (n >= 0) {
      out->assign(chunk.data(), static_cast<size_t>(n));
      return true;
    }
    // Only -2, output full, leads to another try. GLOSSA_ConvertBuffer has reset the converter by
    // then, so the next round converts the text again from its first byte. Doubling stops once the
    // buffer is larger than 1 GiB.
    if (n != -2 || chunk.size() > (static_cast<size_t>(1) << 30)) return false;
    chunk.resize(chunk.size() * 2);
  }
}

}  // namespace glossa

extern "C" GLOSSA_Converter* GLOSSA_OpenConverter(const char* from_charset,
                                                  const char* to_charset) {
  auto* c = new (std::nothrow) GLOSSA_Converter;
  if (c == nullptr) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  c->from = ucnv_open(Charset(from_charset), &err);
  if (U_SUCCESS(err)) c->to = ucnv_open(Charset(to_charset), &err);
  if (U_FAILURE(err)) {
    Close(c);
    return nullptr;
  }
  return c;
}

// Returns the number of bytes written, -2 when out is too small, or -1 for any other failure. For
// a stream, flush stays 0 until the last buffer, so that a character cut off at the end of one
// buffer is completed by the next call.
extern "C" int GLOSSA_ConvertBuffer(GLOSSA_Converter* converter, const char* in,
                                    size_t in_length, char* out, size_t out_size, int flush) {
  if (converter == nullptr || out == nullptr || (in == nullptr && in_length > 0)) return -1;
  if (out_size > 0x7fffffff) out_size = 0x7fffffff;
  const char* source = in != nullptr ? in : "";
  char* target = out;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_convertEx(converter->to, converter->from, &target, out + out_size, &source,
                 source + in_length, converter->pivot, &converter->pivot_source,
                 &converter->pivot_target, converter->pivot + 1024, false, flush != 0, &err);
  // ICU counts overflow as a failure too, so this test has to come before U_FAILURE.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    Reset(converter);
    return -2;
  }
  if (U_FAILURE(err)) {
    Reset(converter);
    return -1;
  }
  if (flush != 0) Reset(converter);
  return static_cast<int>(target - out);
}

extern "C" void GLOSSA_CloseConverter(GLOSSA_Converter* converter) { Close(converter); }

extern "C" char* GLOSSA_LocalToLocal(const char* text, const char* from_charset,
                                     const char* to_charset) {
  if (text == nullptr) return nullptr;
  std::string out;
  if (!glossa::ConvertText(text, std::strlen(text), from_charset, to_charset, &out))
    return nullptr;
  return Duplicate(out);
}

extern "C" char* GLOSSA_UTF8ToLocal(const char* text, const char* charset) {
  return GLOSSA_LocalToLocal(text, "UTF-8", charset);
}

extern "C" char* GLOSSA_LocalToUTF8(const char* text) {
  return GLOSSA_LocalToLocal(text, nullptr, "UTF-8");
}

extern "C" char* DEZ_LocalToUTF8(const char* text) { return GLOSSA_LocalToUTF8(text); }

// All or nothing: one null or unconvertible text frees the results made so far, leaves null in the
// whole of out and returns -1. On success the caller frees each string.
extern "C" int GLOSSA_ConvertBufferArray(const char* const* in, char** out, int count,
                                         const char* from_charset, const char* to_charset) {
  if (in == nullptr || out == nullptr || count < 0) return -1;
  for (int i = 0; i < count; ++i) out[i] = nullptr;
  for (int i = 0; i < count; ++i) {
    out[i] = GLOSSA_LocalToLocal(in[i], from_charset, to_charset);
    if (out[i] == nullptr) {
      for (int j = 0; j <= i; ++j) {
        std::free(out[j]);
        out[j] = nullptr;
      }
      return -1;
    }
  }
  return 0;
}
