// libFuzzer target of the tokeniser: the first byte picks the form, the rest is the
// text, handed to the tokeniser directly and through the stream reader.
#include <stddef.h>
#include <stdint.h>

#include "calparser_token.h"

namespace {

void Drop(array_t** list) {
  calparser_FreeTokenList(*list);
  array_delete(*list);
  *list = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kFormats[] = {CALPARSER_FORMAT_ICAL, CALPARSER_FORMAT_ICAL_BEGIN,
                                 CALPARSER_FORMAT_XML, CALPARSER_FORMAT_ICAL};
  int format = kFormats[data[0] & 3];
  const char* text = reinterpret_cast<const char*>(data + 1);
  int length = static_cast<int>(size - 1);

  array_t* list = nullptr;
  int consumed = 0;
  int line = 1;
  calparser_format_to_toklist(text, length, &list, &consumed, &line, format);
  if (consumed < 0 || consumed > length) __builtin_trap();
  Drop(&list);

  protstream* stream = prot_readmap(text, static_cast<size_t>(length));
  calparser_create_token_list(stream, &list, format, 0, (data[0] & 4) ? "ISO-8859-1" : nullptr);
  prot_free(stream);
  Drop(&list);
  return 0;
}
