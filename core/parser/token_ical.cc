// iCalendar content lines: finding logical lines, splitting them into name,
// parameters and value, and filling tokens.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calparser_token.h"
#include "internal/parser_log.h"
#include "internal/token_util.h"

namespace icalread {
namespace {

// An empty or reversed range gives null, so callers can pass a start that has moved past the end.
const char* Find(const char* from, const char* to, char c) {
  return from < to ? static_cast<const char*>(memchr(from, c, static_cast<size_t>(to - from)))
                   : nullptr;
}

// The next physical line end in [from, to): the first LF, else the first CR.
const char* NextLineEnd(const char* from, const char* to) {
  // A CR counts only when the whole range has no LF. In "A:1\r\nB:2" the end is the LF, and the CR
  // stays as the last character of the line.
  const char* lf = Find(from, to, '\n');
  return lf ? lf : Find(from, to, '\r');
}

// A case-insensitive search of needle (upper-case letters and "-") in [from, to).
const char* FindCaseless(const char* from, const char* to, const char* needle) {
  const size_t n = strlen(needle);
  const char first = needle[0];
  // Clearing bit 0x20 turns a lower-case letter into upper case, a cheap test before the full
  // comparison. It would change "-" as well, so a needle has to begin with a letter.
  for (const char* p = from; p + n <= to; ++p)
    if ((*p & ~0x20) == first && strncasecmp(p, needle, n) == 0) return p;
  return nullptr;
}

// Whether the physical line that ends at `end` continues on the next one.
bool Continues(const char* start, const char* end, const char* limit, bool quoted_printable) {
  // Quoted-printable text continues by a "=" before the line end, with or without a CR between
  // them; the leading space of a folded line is not looked at then.
  if (quoted_printable) {
    if (end - start >= 1 && end[-1] == '=') return true;
    return end - start >= 2 && end[-2] == '=' && end[-1] == '\r';
  }
  return end + 1 < limit && end[1] == ' ';
}

// The line end of the logical line at text (see calparser_find_next_valid_CR); with
// more input to come, a line end at the last byte is not yet known to end the line.
const char* LogicalLineEnd(const char* text, int length, int* line_counter, bool more) {
  // Returns null while no complete line is known. *line_counter may have advanced by then, so a
  // caller that will retry must pass a copy, as IcalToTokens does.
  if (text == nullptr || length <= 0 || line_counter == nullptr) return nullptr;
  const char* limit = text + length;
  const char* end = NextLineEnd(text, limit);
  if (end == nullptr || (more && end + 1 == limit)) return nullptr;
  // Only the first physical line is searched, and its answer holds for the whole logical line. The
  // + 8 skips the word "ENCODING" itself.
  const char* enc = FindCaseless(text, end, "ENCODING");
  bool qp = enc != nullptr && FindCaseless(enc + 8, end, "QUOTED-PRINTABLE") != nullptr;
  ++*line_counter;
  const char* start = text;
  while (Continues(start, end, limit, qp)) {
    start = end + 1;
    end = NextLineEnd(start, limit);
    if (end == nullptr || (more && end + 1 == limit)) return nullptr;
    ++*line_counter;
  }
  return end;
}

// The caller owns and frees the copy; null means that memory ran out.
char* CopyUpper(const char* from, size_t length) {
  char* out = CopyRange(from, length);
  if (out != nullptr) calparser_trim_and_capitalize_propName(out);
  return out;
}

// A name trimmed and upper-cased as CopyUpper does it, held on the stack when short.
class UpperName {
 public:
  // Up to 63 characters fit in local_ with their NUL; from 64 on, the name goes to the heap. Only
  // a failed heap copy makes get() return null.
  UpperName(const char* from, size_t length) {
    if (length < sizeof local_) {
      memcpy(local_, from, length);
      local_[length] = '\0';
      text_ = local_;
    } else {
      text_ = heap_ = CopyRange(from, length);
    }
    if (text_ != nullptr) calparser_trim_and_capitalize_propName(text_);
  }
  ~UpperName() { free(heap_); }
  // A copy would free heap_ twice, or keep a text_ that points into another object's local_.
  UpperName(const UpperName&) = delete;
  UpperName& operator=(const UpperName&) = delete;
  const char* get() const { return text_; }
  // An owned copy (the heap one handed over when there is one).
  char* Release() {
    if (heap_ != nullptr) {
      char* out = heap_;
      heap_ = nullptr;
      text_ = nullptr;
      return out;
    }
    return text_ != nullptr ? strdup(text_) : nullptr;
  }

 private:
  char local_[64];
  char* heap_ = nullptr;
  char* text_ = nullptr;
};

// One parameter text (between two ";"), appended to params; false when the record
// cannot be allocated.
bool AppendParam(const char* from, const char* to, array_t* params, int recurrence) {
  CALPARSER_PARAM* p = calparser_NewParam();
  if (p == nullptr) return false;
  const char* eq = Find(from, to, '=');
  // Without a "=" the whole text is the name and the value is an empty string, not null.
  const char* name_end = eq ? eq : to;
  UpperName name(from, static_cast<size_t>(name_end - from));
  char* value = nullptr;
  if (eq != nullptr) {
    // The quotes cut as calparser_trim_quotes cuts them, before the copy.
    const char* v = eq + 1;
    size_t n = static_cast<size_t>(to - v);
    const char* nul = static_cast<const char*>(memchr(v, '\0', n));
    if (nul != nullptr) n = static_cast<size_t>(nul - v);
    // A value that is a single quote mark has n = 0 after this step, and the test of n below then
    // keeps v[n - 1] from reading in front of it.
    if (n > 0 && *v == '"') {
      ++v;
      --n;
    }
    if (n > 0 && v[n - 1] == '"') --n;
    value = CopyRange(v, n);
  } else {
    value = strdup("");
  }
  if (name.get() == nullptr || value == nullptr) {
    // value does not belong to the record yet, so it is freed on its own; after p->value is set,
    // freeing the record is enough.
    free(value);
    calparser_FreeParam(&p);
    return false;
  }
  p->code = recurrence ? calparser_getRecurrenceParamType(name.get())
                       : calparser_getParamType(name.get());
  p->value = value;
  // Only an ICAL_X_PARAM keeps its name, since for the others the code says which parameter it is.
  if (p->code == ICAL_X_PARAM && (p->name = name.Release()) == nullptr) {
    calparser_FreeParam(&p);
    return false;
  }
  array_append(params, p);
  return true;
}

// The tokens of one working text (calparser_icalbuf_to_toklist); more as for
// LogicalLineEnd.
int IcalToTokens(const char* text, int length, array_t** list, int* consumed, int* line_counter,
                 int require_begin, bool more) {
  if (text == nullptr || list == nullptr || line_counter == nullptr) return 1;
  // *consumed is cleared before the length test, so a refused text does not leave an old count
  // behind.
  if (consumed != nullptr) *consumed = 0;
  if (length < 0) return 1;
  // An existing list is added to. Tokens appended before an error stay in it, and the caller still
  // has to free them.
  if (*list == nullptr) {
    *list = array_new();
    if (*list == nullptr) return 3;
  }
  int counter = *line_counter;
  int pos = 0;
  bool complete = false;
  bool begin_seen = false;
  int rc = 0;
  while (pos < length) {
    // The count is made on a copy and taken over only once the token is stored, so an unfinished
    // line is not counted twice when it is read again.
    int working = counter;
    const char* end = LogicalLineEnd(text + pos, length - pos, &working, more);
    // An unfinished line is no error: the loop stops, and *consumed tells the caller where the
    // unread rest begins.
    if (end == nullptr) break;
    size_t line_length = static_cast<size_t>(end - (text + pos));
    // The limit is for the whole logical line with its folds, and leaves room for a NUL.
    if (line_length + 1 > CALPARSER_WORKBUF_SIZE) {
      ICALREAD_LOG(QZLOG_ERR, "line (%d), %s: Content line longer than %d bytes; text refused.",
                   counter, kLogName, CALPARSER_WORKBUF_SIZE);
      rc = 2;
      break;
    }
    char* copy = CopyRange(text + pos, line_length);
    if (copy == nullptr) break;
    complete = true;
    // Tested before trimming, case-sensitively and on the first 15 characters only. The line may
    // come after others; it need not be the first.
    if (require_begin && strncmp(copy, "BEGIN:VCALENDAR", 15) == 0) begin_seen = true;
    calparser_trim_line(copy);
    // The token gets the number of its first physical line: a line folded over three lines from 5
    // is numbered 5, and the next one 8.
    rc = AppendToken(*list, copy, calparser_populate_token, counter);
    if (rc != 0) break;
    counter = working;
    pos = static_cast<int>(end - text) + 1;
  }
  // A shorter text without a line end may still be completed by more input, so only a full working
  // text is refused.
  if (rc == 0 && !complete && length >= CALPARSER_WORKBUF_SIZE) {
    // No line end in a whole working text: the line can never be read whole.
    ICALREAD_LOG(QZLOG_ERR, "line (%d), %s: Content line longer than %d bytes; text refused.",
                 counter, kLogName, CALPARSER_WORKBUF_SIZE);
    rc = 2;
  }
  *line_counter = counter;
  if (consumed != nullptr) *consumed = pos;
  if (rc != 0) return rc;
  // A missing BEGIN:VCALENDAR is reported at the end, when the tokens are already in the list and
  // *consumed is set.
  return require_begin && !begin_seen ? 2 : 0;
}

}  // namespace

// Only the two iCalendar formats make use of more. An unknown format returns 0 and touches none of
// the outputs.
int FormatToTokens(const char* text, int length, array_t** list, int* consumed,
                   int* line_counter, int format, bool more) {
  switch (format) {
    case CALPARSER_FORMAT_XML:
      return calparser_xmlbuf_to_toklist(text, length, list, consumed, line_counter);
    case CALPARSER_FORMAT_SXML:
      return calparser_sxmlbuf_to_toklist(text, length, list, consumed, line_counter);
    case CALPARSER_FORMAT_ICAL:
      return IcalToTokens(text, length, list, consumed, line_counter, 0, more);
    case CALPARSER_FORMAT_ICAL_BEGIN:
      return IcalToTokens(text, length, list, consumed, line_counter, 1, more);
    default:
      return 0;
  }
}

}  // namespace icalread

using namespace icalread;

extern "C" {

// Finds the first colon outside quotes, which separates the name and parameters from the value. In
// ATTENDEE;CN="a:b":mailto:x the first colon lies before the closing quote, so the search resumes
// after that quote and finds the one before "mailto".
const char* findValidICALColon(const char* line, int length) {
  if (line == nullptr || length <= 0) return nullptr;
  const char* end = line + length;
  const char* colon = Find(line, end, ':');
  const char* pos = line;
  while (colon != nullptr) {
    const char* quote = Find(pos, colon, '"');
    if (quote == nullptr) return colon;
    const char* close = Find(quote + 1, end, '"');
    if (close == nullptr) return colon;  // unclosed: the colon found so far
    if (close > colon) colon = Find(close + 1, end, ':');
    // The colon may still lie beyond further quoted parts, so the next round looks for a quote
    // from here up to it.
    pos = close + 1;
  }
  return nullptr;
}

// Treats text as complete, so a line end at its last byte counts.
const char* calparser_find_next_valid_CR(const char* text, int length, int* line_counter) {
  return LogicalLineEnd(text, length, line_counter, false);
}

// name and value point into line and are not terminated at their lengths, so they live only as
// long as line does. A line without a colon still returns 0, with a null value and a name length
// of 0; callers must test value.
int calparser_get_line_vals(const char* line, const char** name, int* name_length,
                            const char** value, int* value_length, array_t* params,
                            int recurrence) {
  if (line == nullptr || name == nullptr || name_length == nullptr || value == nullptr ||
      value_length == nullptr || params == nullptr)
    return 1;
  int length = static_cast<int>(strlen(line));
  const char* colon = findValidICALColon(line, length);
  *name = line;
  if (colon == nullptr) {
    *name_length = 0;
    *value = nullptr;
    *value_length = 0;
    return 0;
  }
  *value = colon + 1;
  *value_length = static_cast<int>(line + length - (colon + 1));
  const char* semi = Find(line, colon, ';');
  if (semi == nullptr) {
    *name_length = static_cast<int>(colon - line);
    return 0;
  }
  *name_length = static_cast<int>(semi - line);
  const char* from = semi + 1;
  // The "<=" lets a ";" right before the colon count as one more, empty parameter: "X;A=1;:v"
  // gives two.
  while (from <= colon) {
    const char* to = Find(from, colon, ';');
    if (to == nullptr) to = colon;
    if (!AppendParam(from, to, params, recurrence)) break;
    from = to + 1;
  }
  return 0;
}

// Fills a token from one logical line. recurrence chooses the table for parameter names, and
// whole_line chooses what an ICAL_X token stores. A null line or one without a colon still returns
// 0, with a null value.
int calparser_populate_token_helper(CALPARSER_TOKEN* token, const char* line, int line_number,
                                    int recurrence, int whole_line) {
  if (token == nullptr) return 1;
  if (token->params == nullptr) {
    token->params = array_new();
    if (token->params == nullptr) return 3;
  }
  const char* name = nullptr;
  const char* value = nullptr;
  int name_length = 0;
  int value_length = 0;
  if (line != nullptr)
    calparser_get_line_vals(line, &name, &name_length, &value, &value_length, token->params,
                            recurrence);
  token->line = line_number;
  {
    // The length comes from the trimmed name, which can be shorter than name_length.
    UpperName upper(name ? name : "", name ? static_cast<size_t>(name_length) : 0);
    token->code = name && upper.get()
                      ? calparser_getPropType(upper.get(), static_cast<int>(strlen(upper.get())))
                      : 0;
    if (token->code == ICAL_X) {
      free(token->name);
      token->name = upper.Release();
    }
  }
  // Frees the value of an earlier filling, so that a token can be filled again.
  free(token->value);
  token->value = nullptr;
  token->valuecode = 0;
  if (value == nullptr) return 0;

  switch (token->code) {
    case ICAL_BEGIN:
    case ICAL_END:
      // BEGIN, END and the keyword properties below are told by valuecode alone; their value stays
      // null.
      token->valuecode = calparser_getComponentType(value, value_length);
      return 0;
    case ICAL_METHOD:
    case ICAL_ACTION:
    case ICAL_STATUS:
    case ICAL_TRANSP: {
      // Upper-cased first, so that "confirmed" and "CONFIRMED" give the same code. Without memory
      // for the copy, valuecode stays 0.
      char* v = CopyUpper(value, static_cast<size_t>(value_length));
      if (v == nullptr) return 0;
      token->valuecode = KeywordValueCode(token->code, v);
      free(v);
      return 0;
    }
    case ICAL_X:
      // With whole_line set, the line is stored as it stands, name and parameters included and
      // escapes unresolved, so it can be split again later.
      if (whole_line) {
        token->value = strdup(line);
      } else {
        token->value = CopyRange(value, static_cast<size_t>(value_length));
        ResolveEscapes(token->value, true);
      }
      return 0;
    default:
      // An empty value is kept as null and not as an empty string.
      if (value_length == 0) return 0;
      token->value = CopyRange(value, static_cast<size_t>(value_length));
      if (token->value != nullptr) {
        ResolveEscapes(token->value, true);
        calparser_addCR(&token->value);
      }
      return 0;
  }
}

// The usual form, which IcalToTokens passes to AppendToken: ordinary parameter names, and whole
// lines for ICAL_X.
int calparser_populate_token(CALPARSER_TOKEN* token, const char* line, int line_number) {
  return calparser_populate_token_helper(token, line, line_number, 0, 1);
}

// Differs only in looking up the parameter names with calparser_getRecurrenceParamType.
int calparser_populateRecurrence_token(CALPARSER_TOKEN* token, const char* line,
                                       int line_number) {
  return calparser_populate_token_helper(token, line, line_number, 1, 1);
}

// Stores just the value of an ICAL_X line, with its escapes resolved, where
// calparser_populate_token keeps the whole line.
int calparser_populateXToken_token(CALPARSER_TOKEN* token, const char* line, int line_number) {
  return calparser_populate_token_helper(token, line, line_number, 0, 0);
}

// Takes text as all there is: "A:1\n" gives a token here, whereas with more input announced its
// line end would wait for the next byte.
int calparser_icalbuf_to_toklist(const char* text, int length, array_t** list, int* consumed,
                                 int* line_counter, int require_begin) {
  return IcalToTokens(text, length, list, consumed, line_counter, require_begin, false);
}

// Like calparser_icalbuf_to_toklist, it takes the text as complete, but the format chooses the
// reader and whether BEGIN:VCALENDAR is required.
int calparser_format_to_toklist(const char* text, int length, array_t** list, int* consumed,
                                int* line_counter, int format) {
  return FormatToTokens(text, length, list, consumed, line_counter, format, false);
}

}  // extern "C"
