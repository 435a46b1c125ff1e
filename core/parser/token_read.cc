// Reading a stream into tokens: pieces of the stream are converted to UTF-8 and
// handed to the tokeniser in one working text, which carries what it did not consume
// into the next cycle.
#include <string.h>

#include <memory>
#include <vector>

#include "calparser_token.h"
#include "glossa.h"
#include "internal/token_util.h"

namespace icalread {
namespace {

struct ConverterCloser {
  void operator()(GLOSSA_Converter* c) const { GLOSSA_CloseConverter(c); }
};

// Reads up to size bytes, more than one read when the stream delivers less; sets
// *at_end when no byte follows.
size_t ReadPiece(protstream* stream, char* buffer, size_t size, bool* at_end) {
  size_t n = 0;
  while (n < size) {
    int got = prot_read(stream, buffer + n, size - n);
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  int next = prot_fill(stream);
  *at_end = next == PROT_EOF;
  if (!*at_end) prot_ungetc(next, stream);
  return n;
}

// UTF-8 output of one piece: three bytes per input byte at most (a character of the
// basic plane, or U+FFFD for a malformed byte), plus what the converter held back.
constexpr size_t kConvertedSize = 4 * CALPARSER_READBUF_SIZE + 64;

}  // namespace
}  // namespace icalread

using namespace icalread;

extern "C" {

int calparser_create_token_list(protstream* stream, array_t** list, int format, int reserved,
                                const char* charset) {
  (void)reserved;
  if (stream == nullptr || list == nullptr) return 1;
  if (format < CALPARSER_FORMAT_XML || format > CALPARSER_FORMAT_ICAL_BEGIN) return 1;
  const char* from = charset != nullptr && *charset != '\0' ? charset : "UTF-8";
  std::unique_ptr<GLOSSA_Converter, ConverterCloser> converter(
      GLOSSA_OpenConverter(from, "UTF-8"));
  if (!converter) return 1;
  std::vector<char> input;
  std::vector<char> converted;
  std::vector<char> work;
  try {
    input.resize(CALPARSER_READBUF_SIZE + 1);
    converted.resize(kConvertedSize);
    work.resize(CALPARSER_WORKBUF_SIZE + 1);
  } catch (...) {
    return 3;
  }
  if (*list == nullptr) {
    *list = array_new();
    if (*list == nullptr) return 3;
  }
  int line_counter = 1;
  int carried = 0;
  int rc = 0;
  for (;;) {
    bool at_end = false;
    size_t n = ReadPiece(stream, input.data(), CALPARSER_READBUF_SIZE, &at_end);
    int produced = GLOSSA_ConvertBuffer(converter.get(), input.data(), n, converted.data(),
                                        converted.size(), at_end ? 1 : 0);
    if (produced < 0) return 2;
    int offset = 0;
    do {
      int room = CALPARSER_WORKBUF_SIZE - carried;
      int take = produced - offset < room ? produced - offset : room;
      memcpy(work.data() + carried, converted.data() + offset, static_cast<size_t>(take));
      carried += take;
      offset += take;
      work[static_cast<size_t>(carried)] = '\0';
      int consumed = 0;
      // Only the end of the input ends the text; the end of a read does not.
      bool more = !at_end || offset < produced;
      rc = FormatToTokens(work.data(), carried, list, &consumed, &line_counter, format, more);
      if (format == CALPARSER_FORMAT_ICAL_BEGIN) format = CALPARSER_FORMAT_ICAL;
      if (rc > 0) return rc;
      if (consumed > carried) consumed = carried;
      if (take == 0 && consumed == 0) return 2;  // a full working text that cannot move
      memmove(work.data(), work.data() + consumed, static_cast<size_t>(carried - consumed));
      carried -= consumed;
    } while (offset < produced);
    if (at_end) return rc;
  }
}

}  // extern "C"
