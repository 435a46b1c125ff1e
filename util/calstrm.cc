// calstrm: growable in-memory output stream.
#include "calstrm.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Makes room for n more bytes: grows by n plus one chunk when the free space is not
// larger than n. False when the size would overflow or memory runs out.
bool Reserve(calstrm* s, int n) {
  if (s->capacity - s->length > n) return true;
  long long grown = static_cast<long long>(s->capacity) + n + s->chunksize;
  if (grown > INT_MAX) return false;
  char* b;
  if (s->buffer == nullptr) {
    b = static_cast<char*>(std::calloc(static_cast<size_t>(grown), 1));
  } else {
    b = static_cast<char*>(std::realloc(s->buffer, static_cast<size_t>(grown)));
    if (b != nullptr) std::memset(b + s->capacity, 0, static_cast<size_t>(grown - s->capacity));
  }
  if (b == nullptr) return false;
  s->buffer = b;
  s->capacity = static_cast<int>(grown);
  return true;
}

int Append(calstrm* s, const void* data, int n) {
  if (!Reserve(s, n)) return -1;
  if (n > 0) std::memcpy(s->buffer + s->position, data, static_cast<size_t>(n));
  s->position += n;
  s->length += n;
  return n;
}

int AppendText(calstrm* s, const char* text) {
  size_t len = std::strlen(text);
  if (len > static_cast<size_t>(INT_MAX)) return -1;
  return Append(s, text, static_cast<int>(len));
}

}  // namespace

extern "C" calstrm* calstrm_new(int preallocate) {
  auto* s = static_cast<calstrm*>(std::calloc(1, sizeof(calstrm)));
  if (s == nullptr) return nullptr;
  s->chunksize = CALSTRM_DEFAULT_CHUNKSIZE;
  if (preallocate == 1) {
    s->buffer = static_cast<char*>(std::calloc(CALSTRM_DEFAULT_CHUNKSIZE, 1));
    if (s->buffer == nullptr) {
      std::free(s);
      return nullptr;
    }
    s->capacity = CALSTRM_DEFAULT_CHUNKSIZE;
  }
  return s;
}

extern "C" int calstrm_delete(calstrm* stream) {
  if (stream == nullptr) return 0;
  std::free(stream->buffer);
  std::free(stream);
  return 0;
}

extern "C" int calstrm_write(calstrm* stream, const void* data, int n) {
  if (stream == nullptr || n < 0 || (data == nullptr && n > 0)) return -1;
  return Append(stream, data, n);
}

extern "C" int calstrm_putc(calstrm* stream, int c) {
  if (stream == nullptr) return -1;
  char ch = static_cast<char>(c);
  return Append(stream, &ch, 1) == 1 ? c : -1;
}

extern "C" int calstrm_printf(calstrm* stream, const char* format, ...) {
  if (stream == nullptr || format == nullptr) return -1;
  va_list ap;
  va_start(ap, format);
  int rc = 0;
  char num[32];
  const char* p = format;
  while (*p != '\0' && rc == 0) {
    const char* pct = std::strchr(p, '%');
    if (pct == nullptr) {
      if (AppendText(stream, p) < 0) rc = -1;
      break;
    }
    if (pct > p && Append(stream, p, static_cast<int>(pct - p)) < 0) {
      rc = -1;
      break;
    }
    char conv = pct[1];
    p = pct + 2;
    switch (conv) {
      case 'd':
        std::snprintf(num, sizeof num, "%d", va_arg(ap, int));
        break;
      case 'u':
        std::snprintf(num, sizeof num, "%u", va_arg(ap, unsigned));
        break;
      case 'x':
        std::snprintf(num, sizeof num, "%x", va_arg(ap, unsigned));
        break;
      case 'X':
        std::snprintf(num, sizeof num, "%X", va_arg(ap, unsigned));
        break;
      case 'o':
        std::snprintf(num, sizeof num, "%o", va_arg(ap, unsigned));
        break;
      case 'c':
        num[0] = static_cast<char>(va_arg(ap, int));
        num[1] = '\0';
        if (Append(stream, num, 1) < 0) rc = -1;
        continue;
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (AppendText(stream, s != nullptr ? s : "(null)") < 0) rc = -1;
        continue;
      }
      case '%':
        std::strcpy(num, "%");
        break;
      case 'l': {
        char next = pct[2];
        if (next == '\0') std::abort();
        p = pct + 3;
        unsigned long ul;
        switch (next) {
          case 'u':
            ul = va_arg(ap, unsigned long);
            std::snprintf(num, sizeof num, "%lu", ul);
            break;
          case 'o':
            ul = va_arg(ap, unsigned long);
            std::snprintf(num, sizeof num, "%lo", ul);
            break;
          case 'x':
            ul = va_arg(ap, unsigned long);
            std::snprintf(num, sizeof num, "%lx", ul);
            break;
          case 'X':
            ul = va_arg(ap, unsigned long);
            std::snprintf(num, sizeof num, "%lX", ul);
            break;
          default:
            std::snprintf(num, sizeof num, "%ld", va_arg(ap, long));
            break;
        }
        break;
      }
      default:
        std::abort();
    }
    if (AppendText(stream, num) < 0) rc = -1;
  }
  va_end(ap);
  return rc;
}

extern "C" int calstrm_read(calstrm* stream, void* buffer, int n) {
  if (stream == nullptr || stream->position >= stream->length) return -1;
  if (n <= 0 || buffer == nullptr) return 0;
  int avail = stream->length - stream->position;
  int count = n < avail ? n : avail;
  std::memcpy(buffer, stream->buffer + stream->position, static_cast<size_t>(count));
  stream->position += count;
  return count;
}

extern "C" void calstrm_set_chunksize(calstrm* stream, int size) {
  if (stream != nullptr && size > 0) stream->chunksize = size;
}

extern "C" int calstrm_get_chunksize(const calstrm* stream) {
  return stream != nullptr ? stream->chunksize : 0;
}

extern "C" char* calstrm_getbuffer(const calstrm* stream) {
  return stream != nullptr ? stream->buffer : nullptr;
}

extern "C" int calstrm_getlength(const calstrm* stream) {
  return stream != nullptr ? stream->length : 0;
}
