// The XML form of iCalendar: one piece per element (from its "<" to the next one),
// element names as properties, attributes as parameters, character references in
// the text.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "calparser_token.h"
#include "internal/parser_log.h"
#include "internal/token_util.h"

namespace icalread {
namespace {

bool IsLetter(char c) { return isalpha(static_cast<unsigned char>(c)) != 0; }

// The next "<" in (from, limit) outside double-quoted text; NULL when there is none
// or a quoted text is not closed.
const char* NextValidLt(const char* from, const char* limit) {
  bool quoted = false;
  // The search starts behind from: a piece begins with its own "<", which must not be found again.
  // This also makes p[-1] readable. A quote behind a backslash opens no quoted text, but inside
  // quoted text the next quote closes it.
  for (const char* p = from + 1; p < limit; ++p) {
    if (*p == '"') {
      if (quoted)
        quoted = false;
      else if (p[-1] != '\\')
        quoted = true;
    } else if (*p == '<' && !quoted) {
      return p;
    }
  }
  return nullptr;
}

const char* FindIn(const char* from, const char* to, char c) {
  for (const char* p = from; p < to; ++p)
    if (*p == c) return p;
  return nullptr;
}

// One attribute from `start` (a letter) within the tag ending at gt; returns where
// the attribute's value ended. false when the record cannot be allocated.
bool AppendAttribute(const char* start, const char* gt, array_t* params, const char** next) {
  // In B="c" D="e"> the name is B, the value is c, and *next becomes the quote behind c, where the
  // caller goes on. Without "=" the name runs to gt and the value is empty.
  const char* eq = FindIn(start, gt, '=');
  const char* name_end = eq ? eq : gt;
  const char* vstart = gt;
  const char* vend = gt;
  if (eq != nullptr) {
    for (const char* p = eq + 1; p < gt; ++p) {
      if (*p == '"' || IsLetter(*p)) {
        vstart = *p == '"' ? p + 1 : p;
        break;
      }
    }
    const char* quote = FindIn(vstart, gt, '"');
    vend = quote ? quote : gt;
  }
  *next = vend;
  CALPARSER_PARAM* param = calparser_NewParam();
  char* name = CopyRange(start, static_cast<size_t>(name_end - start));
  char* value = CopyRange(vstart, static_cast<size_t>(vend - vstart));
  // One check covers all three allocations, because free and calparser_FreeParam accept a NULL.
  if (param == nullptr || name == nullptr || value == nullptr) {
    free(name);
    free(value);
    calparser_FreeParam(&param);
    return false;
  }
  calparser_trim_and_capitalize_propName(name);
  param->code = calparser_getXMLParamType(name);
  param->value = value;
  // An extension parameter keeps its name, which ParamName prints; for the others the code is
  // enough.
  if (param->code == ICAL_X_PARAM)
    param->name = name;
  else
    free(name);
  array_append(params, param);
  return true;
}

}  // namespace
}  // namespace icalread

using namespace icalread;

extern "C" {

const char* calparser_find_next_valid_XMLProp(const char* text, int* line_counter) {
  if (text == nullptr || *text == '\0') return nullptr;
  const char* lt = NextValidLt(text, text + strlen(text));
  if (lt != nullptr && line_counter != nullptr)
    calparser_increment_lineNumber(text, lt, line_counter);
  return lt;
}

// name and value point into piece and are not terminated, so they live as long as piece does and
// need their lengths. The value ends at the "<" of the next element, which piece must include;
// without it the result is 2. <A B="c">d< gives name A, value d and one parameter B. A name may
// begin with "/", as in a closing tag.
int calparser_get_xml_line_vals(const char* piece, const char** name, int* name_length,
                                const char** value, int* value_length, array_t* params) {
  if (piece == nullptr || name == nullptr || name_length == nullptr || value == nullptr ||
      value_length == nullptr || params == nullptr)
    return 1;
  *name = nullptr;
  *name_length = 0;
  *value = nullptr;
  *value_length = 0;
  const char* start = piece;
  while (*start && *start != '/' && !IsLetter(*start)) ++start;
  if (*start == '\0') return 2;
  const char* name_end = start + strcspn(start, "\t\r\n >");
  const char* gt = strchr(name_end, '>');
  if (gt == nullptr) return 2;
  const char* lt = strchr(gt + 1, '<');
  if (lt == nullptr) return 2;
  *name = start;
  *name_length = static_cast<int>(name_end - start);
  *value = gt + 1;
  *value_length = static_cast<int>(lt - (gt + 1));
  const char* p = name_end;
  while (p < gt) {
    while (p < gt && !IsLetter(*p)) ++p;
    if (p >= gt) break;
    const char* next = gt;
    if (!AppendAttribute(p, gt, params, &next)) break;
    // Steps over the closing quote; when the value ran to gt, p is now past it and the loop ends.
    p = next + 1;
  }
  return 0;
}

int calparser_get_sxml_line_vals(const char*, const char**, int*, const char**, int*, array_t*) {
  return 0;
}

// A piece that cannot be read is no error: the result is 0 and code stays 0. The other results are
// 1 without a token and 3 without memory for the parameter list.
int calparser_populate_xml_token(CALPARSER_TOKEN* token, const char* piece, int line_number) {
  if (token == nullptr) return 1;
  if (token->params == nullptr) {
    token->params = array_new();
    if (token->params == nullptr) return 3;
  }
  token->line = line_number;
  token->code = 0;
  token->valuecode = 0;
  free(token->value);
  token->value = nullptr;
  const char* name = nullptr;
  const char* value = nullptr;
  int name_length = 0;
  int value_length = 0;
  if (piece == nullptr || calparser_get_xml_line_vals(piece, &name, &name_length, &value,
                                                      &value_length, token->params) != 0)
    return 0;
  char* upper = CopyRange(name, static_cast<size_t>(name_length));
  if (upper == nullptr) return 0;
  calparser_trim_and_capitalize_propName(upper);
  iCal_Token_t component = 0;
  calparser_getXMLPropType(upper, static_cast<int>(strlen(upper)), &token->code, &component);
  // The VTIMEZONE builders compare this component code to find the END that matches a BEGIN.
  if (token->code == ICAL_BEGIN || token->code == ICAL_END) token->valuecode = component;
  if (token->code == ICAL_X) {
    free(token->name);
    token->name = upper;
    // The token owns the name now, so the free below must find NULL.
    upper = nullptr;
  }
  free(upper);

  switch (token->code) {
    case ICAL_BEGIN:
    case ICAL_END:
    case 0:
      return 0;
    case ICAL_METHOD:
    case ICAL_ACTION:
    case ICAL_STATUS:
    case ICAL_TRANSP: {
      char* v = CopyRange(value, static_cast<size_t>(value_length));
      if (v == nullptr) return 0;
      calparser_trim_and_capitalize_propName(v);
      token->valuecode = KeywordValueCode(token->code, v);
      free(v);
      return 0;
    }
    case ICAL_X:
      // An extension keeps the whole element, rewritten as a content line, and not just its value.
      token->value = strdup(piece);
      convertXMLLineToICal(token->value);
      return 0;
    default:
      // An empty element leaves value NULL, not an empty string.
      if (value_length == 0) return 0;
      token->value = CopyRange(value, static_cast<size_t>(value_length));
      // Escapes go first, so a backslash that comes from a reference does not start one: "&#92;n"
      // ends as a backslash and an n.
      calparser_convertPropValToValid(token->value);
      calparser_convertHTMLEncodedCharacters(token->value);
      return 0;
  }
}

// A piece runs from pos up to and including the next "<", with which the following piece begins
// again. In <A>x</A> the first piece is <A>x< and consumed is 4; </A> waits for more text. When a
// piece is refused, consumed is the offset at which it starts.
int calparser_xmlbuf_to_toklist(const char* text, int length, array_t** list, int* consumed,
                                int* line_counter) {
  if (text == nullptr || list == nullptr || line_counter == nullptr) return 1;
  if (consumed != nullptr) *consumed = 0;
  if (length < 0) return 1;
  if (*list == nullptr) {
    *list = array_new();
    if (*list == nullptr) return 3;
  }
  const char* limit = text + length;
  const char* pos = text;
  bool complete = false;
  int rc = 0;
  while (pos < limit) {
    const char* lt = NextValidLt(pos, limit);
    if (lt == nullptr) break;
    if (lt + 1 - pos > CALPARSER_WORKBUF_SIZE) {
      ICALREAD_LOG(QZLOG_ERR, "line (%d), %s: XML element longer than %d bytes; text refused.",
                   *line_counter, kLogName, CALPARSER_WORKBUF_SIZE);
      rc = 2;
      break;
    }
    // The token gets the line on which its piece starts. Lines are counted in the original text,
    // because the trimming below removes line ends from the copy.
    int line = *line_counter;
    calparser_increment_lineNumber(pos, lt, line_counter);
    char* copy = CopyRange(pos, static_cast<size_t>(lt + 1 - pos));
    if (copy == nullptr) break;
    complete = true;
    calparser_xml_trim_line(copy);
    rc = AppendToken(*list, copy, calparser_populate_xml_token, line);
    if (rc != 0) break;
    pos = lt;
  }
  // Nothing could be cut from a text that already fills the working size, so waiting for more
  // cannot help.
  if (rc == 0 && !complete && length >= CALPARSER_WORKBUF_SIZE) {
    ICALREAD_LOG(QZLOG_ERR, "line (%d), %s: XML element longer than %d bytes; text refused.",
                 *line_counter, kLogName, CALPARSER_WORKBUF_SIZE);
    rc = 2;
  }
  if (consumed != nullptr) *consumed = static_cast<int>(pos - text);
  return rc;
}

int calparser_sxmlbuf_to_toklist(const char* text, int length, array_t** list, int* consumed,
                                 int* line_counter) {
  (void)text;
  (void)length;
  (void)list;
  (void)line_counter;
  if (consumed != nullptr) *consumed = length > 0 ? length : 0;
  return 0;
}

}  // extern "C"
