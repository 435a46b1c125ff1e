// An XML calendar file read as a stream. The text is cut where the XML tokeniser cuts
// it (at each "<" outside double quotes, so a "<" of a CDATA section or a comment cuts
// too), each piece is named as the tokeniser names its element, and the pieces are
// walked as the parser walks their tokens: the file's top-level components are found
// where the parser finds them, also in a file whose elements do not nest. Batches of
// whole components are handed on as documents of their own: the head of the file (all
// before the first component: the root and calendar elements, the calendar's
// properties), every time zone so far, the components, and end tags for the elements
// the head left open. Only one batch is held at a time.
#include <ctype.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "calparser_keywords.h"
#include "calparser_token.h"
#include "internal/calib_batches.h"
#include "internal/permit.h"

namespace permit {
namespace {

// A piece's element as the tokeniser reads it: its token code, the component of a
// BEGIN or END, and the value of a UID.
struct Element {
  iCal_Token_t code = 0;
  iCal_Token_t component = 0;
  std::string uid;
};

// The tokeniser reads a piece as a C string with the "<" that follows it, its line ends
// and tabs made blanks; the name starts at the first "/" or letter and the element
// needs a ">" with a "<" after it.
Element Classify(std::string_view piece) {
  Element e;
  const size_t nul = piece.find('\0');
  std::string text(piece.substr(0, nul));
  if (nul == std::string_view::npos) text.push_back('<');
  calparser_xml_trim_line(text.data());
  const char* start = text.c_str();
  while (*start != '\0' && *start != '/' && isalpha(static_cast<unsigned char>(*start)) == 0)
    ++start;
  if (*start == '\0') return e;
  const char* name_end = start + strcspn(start, "\t\r\n >");
  const char* gt = strchr(name_end, '>');
  const char* lt = gt != nullptr ? strchr(gt + 1, '<') : nullptr;
  if (lt == nullptr) return e;
  std::string name(start, name_end);
  calparser_trim_and_capitalize_propName(name.data());
  calparser_getXMLPropType(name.c_str(), static_cast<int>(strlen(name.c_str())), &e.code,
                           &e.component);
  if (e.code != ICAL_BEGIN && e.code != ICAL_END) e.component = 0;
  if (e.code == ICAL_UID) {
    std::string value(gt + 1, lt);
    calparser_convertPropValToValid(value.data());
    calparser_convertHTMLEncodedCharacters(value.data());
    e.uid = value.c_str();
  }
  return e;
}

bool Either(const Element& e) { return e.code == ICAL_BEGIN || e.code == ICAL_END; }
bool Is(const Element& e, iCal_Token_t code, iCal_Token_t component) {
  return e.code == code && e.component == component;
}

class XmlSplitter {
 public:
  XmlSplitter(const StreamLimits& limits, const BatchFn& on_batch)
      : batches_(limits, on_batch) {}

  // The file's bytes, in order.
  int Feed(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && !done_) {
      if (piece_.empty()) {
        // The first piece starts at the file's first byte, whatever it is.
        piece_.push_back(text[at++]);
        quoted_ = false;
        continue;
      }
      char before = piece_.back();
      size_t end = at;
      for (; end < text.size(); end++) {
        const char c = text[end];
        if (c == '"') {
          if (quoted_)
            quoted_ = false;
          else if (before != '\\')
            quoted_ = true;
        } else if (c == '<' && !quoted_) {
          break;
        }
        before = c;
      }
      piece_.append(text.substr(at, end - at));
      if (end == text.size()) {
        if (piece_.size() > batches_.limits().max_batch_bytes) return kTooLarge;
        break;
      }
      int rc = EndPiece();
      if (rc != 0) return rc;
      piece_.assign(1, '<');
      quoted_ = false;
      at = end + 1;
    }
    return 0;
  }

  bool done() const { return done_; }

  int Finish() {
    // The text after the last "<" is no token of the parser's; it still tells whether
    // the calendar or the component being read ends there.
    if (!done_ && !piece_.empty()) {
      int rc = EndPiece();
      if (rc != 0) return rc;
    }
    if (done_) return 0;
    if (!seen_calendar_) return kNotACalendar;
    // A file that ends inside a component or before its calendar's end: the whole
    // components go on, the one cut is dropped, and the reading fails.
    child_.clear();
    int rc = Flush();
    return rc != 0 ? rc : kCutShort;
  }

 private:
  // Where the walk is, as the parser's: between components, in an event or todo, in a
  // component the parser passes over, in an alarm of either, in a time zone or in one
  // of its parts.
  enum class In { kTop, kComponent, kUnsupported, kAlarm, kZone, kZonePart };
  // What a piece does to the component it is read in.
  enum class Step { kInside, kEndsWithIt, kEndsBeforeCalendarEnd };

  int EndPiece() {
    Element e = Classify(piece_);
    if (in_ == In::kTop) return Top(e);
    if (child_.size() + piece_.size() > batches_.limits().max_batch_bytes) return kTooLarge;
    Step step = Walk(e);
    if (step == Step::kEndsBeforeCalendarEnd) {
      int rc = EndChild();
      return rc != 0 ? rc : EndCalendar();
    }
    child_.append(piece_);
    return step == Step::kEndsWithIt ? EndChild() : 0;
  }

  int Top(const Element& e) {
    if (e.code == ICAL_BEGIN) {
      switch (e.component) {
        case ICAL_VTIMEZONE: return BeginChild(In::kZone, e);
        case ICAL_VEVENT:
        case ICAL_VTODO: return BeginChild(In::kComponent, e);
        case ICAL_VJOURNAL:
        case ICAL_VFREEBUSY:
        case ICAL_X: return BeginChild(In::kUnsupported, e);
        case ICAL_VCALENDAR: seen_calendar_ = true; break;
        default: break;
      }
    } else if (Is(e, ICAL_END, ICAL_VCALENDAR)) {
      return EndCalendar();
    }
    if (batches_.header().size() + piece_.size() > batches_.limits().max_batch_bytes) return kTooLarge;
    batches_.header().append(piece_);
    TrackOpen(piece_);
    return 0;
  }

  int BeginChild(In in, const Element& e) {
    // A component outside the calendar element: the file is read whole.
    if (!seen_calendar_) return kNotACalendar;
    in_ = in;
    kind_ = e.component;
    child_.assign(piece_);
    child_uid_.clear();
    return 0;
  }

  // The parser's walk of a component's tokens after its BEGIN: a component ends at its
  // END or at any other BEGIN or END (which it swallows) but an alarm's; an alarm at its
  // END, or at any other BEGIN or END, which its component then reads; a time zone at
  // any END and at a BEGIN other than a part's; a part at any BEGIN or END, which it
  // swallows (the calendar's END too). Only the END of the calendar is not swallowed
  // by a component: it ends the calendar.
  Step Walk(const Element& e) {
    const Step ends = Is(e, ICAL_END, ICAL_VCALENDAR) ? Step::kEndsBeforeCalendarEnd
                                                      : Step::kEndsWithIt;
    switch (in_) {
      case In::kComponent:
        if (Is(e, ICAL_END, kind_)) return Step::kEndsWithIt;
        if (Is(e, ICAL_BEGIN, ICAL_VALARM)) {
          in_ = In::kAlarm;
          alarm_of_ = In::kComponent;
          return Step::kInside;
        }
        if (Is(e, ICAL_END, ICAL_VALARM)) return Step::kInside;
        if (Either(e)) return ends;
        if (e.code == ICAL_UID) child_uid_ = e.uid;
        return Step::kInside;
      case In::kUnsupported:
        if (Is(e, ICAL_END, kind_)) return Step::kEndsWithIt;
        if (Is(e, ICAL_BEGIN, ICAL_VALARM)) {
          in_ = In::kAlarm;
          alarm_of_ = In::kUnsupported;
          return Step::kInside;
        }
        if (Either(e)) return ends;
        if (e.code == ICAL_UID) child_uid_ = e.uid;
        return Step::kInside;
      case In::kAlarm:
        if (!Either(e)) return Step::kInside;
        in_ = alarm_of_;
        return Is(e, ICAL_END, ICAL_VALARM) ? Step::kInside : Walk(e);
      case In::kZone:
        if (e.code == ICAL_END) return ends;
        if (e.code == ICAL_BEGIN) {
          if (e.component != ICAL_DAYLIGHT && e.component != ICAL_STANDARD)
            return Step::kEndsWithIt;
          in_ = In::kZonePart;
        }
        return Step::kInside;
      case In::kZonePart:
        if (Either(e)) in_ = In::kZone;
        return Step::kInside;
      case In::kTop: break;
    }
    return Step::kInside;
  }

  int EndChild() {
    in_ = In::kTop;
    return batches_.AddChild(kind_ == ICAL_VTIMEZONE, &child_, child_uid_,
                             [this] { return Flush(); });
  }

  // The parser's walk ends at the calendar's end: the rest of the file is not read.
  int EndCalendar() {
    done_ = true;
    return Flush();
  }

  // The names of the elements the head opened and has not closed, as written.
  void TrackOpen(std::string_view piece) {
    if (piece.size() < 2 || piece[0] != '<' || piece[1] == '?' || piece[1] == '!') return;
    const size_t gt = piece.find('>');
    if (gt == std::string_view::npos) return;
    if (piece[1] == '/') {
      std::string_view name = piece.substr(2, gt - 2);
      name = name.substr(0, name.find_first_of(" \t\r\n"));
      if (!open_.empty() && open_.back() == name) open_.pop_back();
      return;
    }
    std::string_view name = piece.substr(1, gt - 1);
    name = name.substr(0, name.find_first_of(" \t\r\n/"));
    if (!name.empty() && piece[gt - 1] != '/') open_.emplace_back(name);
  }

  int Flush() {
    std::string tail;
    for (auto name = open_.rbegin(); name != open_.rend(); ++name)
      tail.append("</").append(*name).append(">\n");
    // The parser reads an element only when a "<" follows it.
    if (tail.empty()) tail = "</iCal>\n";
    return batches_.Hand("", tail);
  }

  CalendarBatches batches_;
  std::string piece_;  // from a "<" (or the file's start) to the next "<" outside quotes
  bool quoted_ = false;
  In in_ = In::kTop;
  In alarm_of_ = In::kComponent;
  iCal_Token_t kind_ = 0;
  bool seen_calendar_ = false;
  bool done_ = false;
  std::vector<std::string> open_;   // the elements it leaves open
  std::string child_, child_uid_;   // the component being read
};

}  // namespace

int StreamXmlCalendarFile(const char* path, const char* data, const StreamLimits& limits,
                          const BatchFn& on_batch) {
  XmlSplitter s(limits, on_batch);
  int rc = FeedCalendarText(
      path, data, [&](std::string_view block) { return s.Feed(block); },
      [&] { return s.done(); });
  if (rc == 0) rc = s.Finish();
  return rc;
}

}  // namespace permit
