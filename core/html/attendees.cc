// Attendees and e-mail alarms of a component, written onto its page element.
#include <cstdlib>
#include <cstring>
#include <string>

#include "calescape.h"
#include "calparser_time.h"
#include "pageview_elements.h"
#include "strarray.h"

namespace {

constexpr int32_t kActionEmail = 0;
constexpr int32_t kEarliestTrigger = 100000000;
// The alarm's absolute-trigger bit and the attendee's notify-e-mail text live in these
// general fields of the records.
constexpr int32_t kAbsoluteTrigger = 1;
const char* NotifyEmail(const CALDB_ATTENDEE* a) { return a->str1; }

const char* PartstatValue(int32_t code) {
  switch (code) {
    case CALDB_PARTSTAT_ACCEPTED: return "2";
    case CALDB_PARTSTAT_DECLINED: return "3";
    case CALDB_PARTSTAT_TENTATIVE: return "4";
    default: return "1";
  }
}

const char* StatusMarker(int32_t code) {
  switch (code) {
    case CALDB_PARTSTAT_ACCEPTED: return "+; ";
    case CALDB_PARTSTAT_DECLINED: return "-; ";
    default: return "?; ";
  }
}

std::string JsEncoded(const char* text) {
  char* e = cal_parseutil_JSencode(text);
  std::string s = e != nullptr ? e : text;
  free(e);
  return s;
}

// Frees both texts of the two status buffers whatever way the printer leaves.
struct StatusTexts {
  char* plain = nullptr;
  unsigned plainSize = 0;
  char* encoded = nullptr;
  unsigned encodedSize = 0;
  ~StatusTexts() {
    free(plain);
    free(encoded);
  }
  void Both(const char* text) {
    AddMallocText(&plain, &plainSize, text);
    AddMallocText(&encoded, &encodedSize, text);
  }
};

}  // namespace

extern "C" {

void AddMallocText(char** text, unsigned* capacity, const char* addition) {
  if (text == nullptr || capacity == nullptr || addition == nullptr) return;
  size_t need = strlen(addition) + 1;
  if (*text == nullptr) {
    *capacity = static_cast<unsigned>(need > 10 ? need : 10);
    *text = static_cast<char*>(calloc(*capacity, 1));
    if (*text != nullptr) memcpy(*text, addition, need);
    return;
  }
  size_t used = strlen(*text);
  if (need <= *capacity - used) {
    memcpy(*text + used, addition, need);
    return;
  }
  unsigned grown = *capacity + static_cast<unsigned>(need > 100 ? need : 100);
  auto* bigger = static_cast<char*>(calloc(grown, 1));
  if (bigger == nullptr) return;
  memcpy(bigger, *text, used);
  memcpy(bigger + used, addition, need);
  free(*text);
  *text = bigger;
  *capacity = grown;
}

void print_attendees(CALDB_VEVENT* event, Element* element, Document* document,
                     array_t* currentCalids, int summary) {
  if (event == nullptr || element == nullptr) return;
  CALDB_COMPONENT& c = event->comp;
  const char* orgAddress = c.organizer != nullptr ? c.organizer->caladdress : nullptr;
  if (array_count(c.attendees) == 0) {
    if (orgAddress != nullptr) element->setAttribute("ViewCalids", orgAddress);
    return;
  }
  StatusTexts status;
  array_t* matched = array_new();
  int organizerFlag = 0;
  unsigned count = array_count(c.attendees);
  for (unsigned n = 0; n < count; n++) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c.attendees, n));
    if (a == nullptr || a->caladdress == nullptr) continue;
    bool upperMailto = strncmp(a->caladdress, "MAILTO:", 7) == 0;
    const char* address = upperMailto ? a->caladdress + 7 : a->caladdress;
    if (!upperMailto && (a->calid == nullptr || a->calid[0] == '\0')) {
      free(a->calid);
      a->calid = strdup(a->caladdress);
    }
    Element* att = summary ? nullptr : document->createElement("attendee");
    if (att != nullptr) {
      att->setAttribute("CN", a->cn != nullptr ? a->cn : "");
      att->setAttribute("jsen_CN", a->cn != nullptr ? JsEncoded(a->cn).c_str() : "");
    }
    if (a->cn != nullptr) {
      AddMallocText(&status.plain, &status.plainSize, a->cn);
      AddMallocText(&status.encoded, &status.encodedSize, JsEncoded(a->cn).c_str());
    }
    status.Both(" (");
    const char* id = a->calid != nullptr ? a->calid : address;
    if (att != nullptr) att->setAttribute("userid", id);
    AddMallocText(&status.plain, &status.plainSize, id);
    if (a->calid != nullptr && matched != nullptr &&
        array_locate(currentCalids, a->calid, stringLocate) >= 0)
      array_append(matched, a->calid);
    std::string jsId = JsEncoded(id);
    if (att != nullptr) att->setAttribute("jsen_userid", jsId.c_str());
    AddMallocText(&status.encoded, &status.encodedSize, jsId.c_str());
    status.Both(") ");
    status.Both(StatusMarker(a->partstat));
    const char* partstat = PartstatValue(a->partstat);
    bool rsvp = (a->flags & CALDB_ATTENDEE_RSVP) != 0;
    if (att != nullptr) {
      att->setAttribute("RSVP", rsvp ? "TRUE" : "FALSE");
      att->setAttribute("partstat", partstat);
      att->setAttribute("X-QDMB-CALID", a->calid != nullptr ? a->calid : "");
      element->appendChild(att);
      if (c.calid != nullptr && a->calid != nullptr &&
          (strcmp(a->calid, c.calid) == 0 || strcmp(address, c.calid) == 0)) {
        element->setAttribute("partstat", partstat);
        element->setAttribute("rsvp", rsvp ? "TRUE" : "FALSE");
      }
      std::string v = address;
      v += ";PARTSTAT=";
      v += partstat;
      v += ";STATUS=" + std::to_string(a->delivery);
      v += rsvp ? ";RSVP=1" : ";RSVP=0";
      v += ";CN=";
      v += a->cn != nullptr ? a->cn : "";
      v += ";NOTIFYEMAIL=";
      v += NotifyEmail(a) != nullptr ? NotifyEmail(a) : "";
      if (a->calid != nullptr) v += std::string(";X-QDMB-CALID=") + a->calid;
      v += ";X-V9RX-MAIL=";
      if (strncasecmp(a->caladdress, "mailto:", 7) != 0) v += "mailto:";
      v += a->caladdress;
      element->setAttribute(("e_attendee_" + std::to_string(n)).c_str(), v.c_str());
    }
    organizerFlag = orgAddress != nullptr && a->calid != nullptr && strcmp(orgAddress, a->calid) == 0;
  }
  if (!(count == 1 && organizerFlag)) element->setAttribute("AttendeeGroup", "true");
  element->setAttribute("AttendeeList", "true");
  element->setAttribute("AttendeeStatus", status.plain != nullptr ? status.plain : "");
  element->setAttribute("EncodedAttendeeStatus", status.encoded != nullptr ? status.encoded : "");
  std::string view;
  for (unsigned i = 0; i < array_count(matched); i++) {
    if (i > 0) view += ",";
    view += static_cast<const char*>(array_elementat(matched, i));
  }
  if (orgAddress != nullptr && array_locate(matched, orgAddress, stringLocate) < 0)
    view += std::string(",") + orgAddress;
  element->setAttribute("ViewCalids", view.c_str());
  array_delete(matched);
}

void print_alarms(array_t* alarms, Element* element, Document* document, long start, char* tzid) {
  if (element == nullptr) return;
  if (alarms == nullptr) {
    element->setAttribute("e_alarm_on", "0");
    return;
  }
  for (unsigned i = 0; i < array_count(alarms); i++) {
    auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(alarms, i));
    if (alarm == nullptr || alarm->action != kActionEmail || alarm->trigger < kEarliestTrigger)
      continue;
    std::string index = std::to_string(i);
    element->setAttribute("e_alarm_on", "1");
    std::string joined;
    for (unsigned r = 0; r < array_count(alarm->recipients); r++) {
      const char* to = strarray_elementat(alarm->recipients, r);
      if (to == nullptr) to = "";
      element->setAttribute(("e_alarm_email_" + index + "_" + std::to_string(r)).c_str(), to);
      if (r > 0) joined += ";";
      joined += to;
    }
    bool absolute = (alarm->word1 & kAbsoluteTrigger) != 0 || alarm->trigger > start;
    if (!absolute) {
      long d = start - alarm->trigger;
      long offset = 0;
      int unit = 0;
      if (d % 60 != 0) {
        absolute = true;
      } else if ((d / 60) % 60 != 0) {
        offset = d / 60;
        unit = 1;
      } else if ((d / 3600) % 24 == 0) {
        offset = d / 3600 / 24;
        unit = 3;
      } else {
        offset = d / 3600;
        unit = 2;
      }
      if (!absolute && (offset < 0 || offset >= 100)) absolute = true;
      if (!absolute) {
        element->setAttribute("e_alarm_offset", static_cast<int>(offset));
        element->setAttribute("e_alarm_units", unit);
      }
    }
    if (absolute) alarm->word1 |= kAbsoluteTrigger;
    element->setAttribute("e_alarm_absolute_trigger", absolute ? 1 : 0);
    if (absolute) {
      char text[256];
      calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", alarm->trigger, tzid);
      Element* at = document->createElement("AbsoluteAlarmTime");
      xml_format_datetime(at, text, tzid, 1);
      element->appendChild(at);
      element->setAttribute("e_alarm_absolute_time", static_cast<int>(alarm->trigger));
    }
    element->setAttribute("e_alarm_emails", joined.c_str());
    add_xml_attribute_with_escaped_string(2, nullptr, alarm->description, "e_alarm_description",
                                          element);
  }
}

}  // extern "C"
