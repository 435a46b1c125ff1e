// The group view: the current calendars side by side as free/busy rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "ac_fetch.h"
#include "busytime.h"
#include "calerr.h"
#include "calparser_time.h"
#include "calversion.h"
#include "compcmp.h"
#include "internal/elements_internal.h"
#include "pageview.h"
#include "pageview_elements.h"
#include "pageview_calendars.h"
#include "qzlog.h"
#include "strarray.h"

using pageview::RemoteErrorList;

namespace {

constexpr uint32_t kAllButCancelled = 0xfff7ffff;

// Returns an empty string both for a missing attribute and for an empty one; `found` tells them
// apart, which WindowHour needs.
std::string AttributeOf(Node* element, const char* name, bool* found = nullptr) {
  NamedNodeMap* attrs = element != nullptr ? element->getAttributes() : nullptr;
  Node* a = attrs != nullptr ? attrs->getNamedItem(name) : nullptr;
  if (found != nullptr) *found = a != nullptr;
  if (a == nullptr) return std::string();
  char text[128];
  a->getNodeValue().toChar(text, sizeof text);
  return text;
}

// The hour of one end of the window: the preference, else the element's attribute;
// false when neither gives one.
bool WindowHour(int slot, const char* pref, Element* element, const char* attribute, int* hour) {
  // The user's preference goes before the attribute. When neither is usable *hour keeps the
  // caller's value.
  const char* value = cal_GetUserPref(pref, slot);
  // A stored hour out of range counts as none.
  if (value[0] != '\0' && cal_pref_in_range(pref, value)) {
    *hour = safe_atoi(value, 0);
    return true;
  }
  bool found = false;
  std::string text = AttributeOf(element, attribute, &found);
  if (!found) return false;
  *hour = safe_atoi(text.c_str(), 0);
  return true;
}

// Overwrites the time after "YYYYMMDDT", which is nine characters long: hour 8 turns
// "20240310T000000" into "20240310T080000". The text must be a 20-byte buffer that already holds
// the date, since 9 + 11 uses it up exactly. Anything after the old time is cut off by the new
// terminator.
void SetHour(char* text, int hour) { snprintf(text + 9, 11, "%02d0000", hour); }

// With `zones` the element also carries the time in those additional zones. GroupView uses that
// for the combined blocks, while the blocks in the rows pass null.
Element* StartTime(Document* page, time_t start, char* tzid, array_t* zones) {
  char text[256] = "";
  calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", start, tzid);
  Element* e = page->createElement("StartTime");
  if (zones != nullptr)
    xml_format_datetime_plus_tzs(page, e, text, tzid, start, zones);
  else
    xml_format_datetime(e, text, tzid, 1);
  return e;
}

// The events of a busy run of one calendar (the caller frees the container); the fetch's
// result.
int RunEvents(const char* calid, time_t from, time_t to, char* tzid, CBUserStat* user,
              cal_comparray** container) {
  char start[256], end[256];
  // The "Z" in the format marks UTC, so the bounds are written with the GMT formatter and not in
  // the user's zone.
  calparser_strgmtime(start, sizeof start, "%Y%m%dT%H%M%SZ", from, nullptr);
  calparser_strgmtime(end, sizeof end, "%Y%m%dT%H%M%SZ", to, nullptr);
  array_t* ids = strarray_new();
  strarray_append(ids, calid != nullptr ? calid : "");
  array_t* errors = nullptr;
  *container = nullptr;
  int result = ac_fetchcomponents(start, end, kAllButCancelled, nullptr, 0, tzid, ids,
                                  user->acstore, 0, 0, container, &errors, 0, 3, 0, 0, nullptr,
                                  0);
  // Error details are dropped here; the caller learns of a failure through the result and the
  // container alone.
  if (errors != nullptr) ac_err_FreeList(&errors);
  strarray_free_and_destroy(&ids);
  return result;
}

bool Overlaps(const CALDB_VEVENT* e, time_t from, time_t to) {
  // An event without length counts where it starts.
  const time_t last = e->end > e->comp.start ? e->end : e->comp.start + 1;
  // The window is half open: an event from 9:00 to 10:00 does not touch a block starting at 10:00.
  // An event of no length at 10:00 does, because its end is taken as one second later.
  return e->comp.start < to && last > from;
}

// Carries what the blocks of a row have in common: the start and type of the first block they
// stand for. Span, free flag and duration are added by the callers.
Element* Block(Document* page, const cal_fb* first, char* tzid) {
  Element* b = page->createElement("freeBusyBlock");
  b->appendChild(StartTime(page, first->start, tzid, nullptr));
  b->setAttribute("fbtype", pageview::FbTypeName(first->type));
  return b;
}

// The calendar's own attendee of an event: its address or its calendar id is the
// calendar's id.
const CALDB_ATTENDEE* OwnAttendee(const CALDB_VEVENT* e, const char* calid) {
  // A null calendar id skips the loop, so such a calendar has no own attendee and its events are
  // judged by their status alone.
  for (unsigned i = 0; calid != nullptr && i < array_count(e->comp.attendees); ++i) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, i));
    if (a == nullptr) continue;
    if ((a->caladdress != nullptr && strcasecmp(a->caladdress, calid) == 0) ||
        (a->calid != nullptr && strcasecmp(a->calid, calid) == 0))
      return a;
  }
  return nullptr;
}

// What an event makes of the calendar's time: free (cancelled, declined, delegated),
// tentatively busy (the event is tentative, or the calendar's attendee said maybe) or
// busy.
int EventKind(const CALDB_VEVENT* e, const char* calid) {
  // The order of the tests matters: a cancelled event is free whatever the attendee answered, and
  // a declined or delegated one is free even if the event itself is tentative.
  if (e->comp.flags.status == CAL_STATUS_CANCELLED) return CAL_FB_FREE;
  const CALDB_ATTENDEE* own = OwnAttendee(e, calid);
  if (own != nullptr &&
      (own->partstat == CALDB_PARTSTAT_DECLINED || own->partstat == CALDB_PARTSTAT_DELEGATED))
    return CAL_FB_FREE;
  if (e->comp.flags.status == CAL_STATUS_TENTATIVE ||
      (own != nullptr && own->partstat == CALDB_PARTSTAT_TENTATIVE))
    return CAL_FB_BUSY_TENTATIVE;
  return CAL_FB_BUSY;
}

// What the row writers share during one GroupView call. The pointers are borrowed, apart from
// tzid, which GroupView fetches and frees.
struct View {
  Document* page;
  Element* element;
  TimeDateInfo* range;
  int slot;
  CBUserStat* user;
  ContextInfo* context;
  char* tzid;
  // Overwritten by each busy run, so GroupView returns the result of the last run's fetch, or 0
  // when there was no busy time.
  int result = 0;
};

// A run of busy blocks of one calendar, written into the row. The merged free/busy time
// says only busy or free: a block that tentative events alone fill becomes tentative (its
// type in the list changes too), and the run is cut where the kind changes, each piece
// with the run's events that overlap it. A final run is fetched without the extra second
// on each side and its last piece gets no "timeAvailable".
void WriteBusyRun(View& v, Element* fb, const std::vector<cal_fb*>& run, const char* calid,
                  bool final) {
  const time_t start = run.front()->start;
  long total = 0;
  // The run's end is computed as its start plus the summed lengths, which holds as long as its
  // blocks follow each other without gaps.
  for (const cal_fb* b : run) total += b->end - b->start;
  cal_comparray* container = nullptr;
  v.result = final ? RunEvents(calid, start, start + total, v.tzid, v.user, &container)
                   : RunEvents(calid, start - 1, start + total + 1, v.tzid, v.user, &container);
  array_t* events = container != nullptr ? container->events : nullptr;
  for (cal_fb* b : run) {
    // Blocks that already have a more specific type keep it; plain busy ones are checked against
    // the events.
    if (b->type != CAL_FB_BUSY) continue;
    int kind = CAL_FB_FREE;
    for (unsigned k = 0; k < array_count(events); ++k) {
      auto* e = static_cast<const CALDB_VEVENT*>(array_elementat(events, k));
      if (e == nullptr || !Overlaps(e, b->start, b->end)) continue;
      const int made = EventKind(e, calid);
      // The highest rank wins, so one firmly busy event outweighs any number of tentative ones in
      // the same block.
      if (pageview::FbTypeRank(made) > pageview::FbTypeRank(kind)) kind = made;
    }
    // A block with no overlapping event, or with free ones only, stays busy: a failed or empty
    // fetch must not make time look available.
    if (kind == CAL_FB_BUSY_TENTATIVE) b->type = kind;
  }
  size_t i = 0;
  while (i < run.size()) {
    size_t j = i;
    long piece = 0;
    // Gathers blocks of equal type into one piece. Four half-hour blocks of types busy, busy,
    // tentative, busy give pieces with spans 2, 1 and 1 and lengths of 60, 30 and 30 minutes. The
    // first block always matches itself, so j moves past i and the outer loop ends.
    for (; j < run.size() && run[j]->type == run[i]->type; ++j) piece += run[j]->end - run[j]->start;
    Element* block = Block(v.page, run[i], v.tzid);
    block->setAttribute("free", "0");
    if (container != nullptr) {
      array_t* own = events;
      // A run of a single kind hands over the fetched list as it is; a run that was cut needs a
      // filtered list for each piece. An event that crosses a cut appears in both pieces.
      if (i > 0 || j < run.size()) {
        own = array_new();
        for (unsigned k = 0; own != nullptr && k < array_count(events); ++k) {
          auto* e = static_cast<CALDB_VEVENT*>(array_elementat(events, k));
          if (e != nullptr && Overlaps(e, run[i]->start, run[i]->start + piece)) array_append(own, e);
        }
      }
      print_events_and_tasks(v.page, block, own, nullptr, v.range, FORMAT_OVERLAP, 0, 0, 0,
                             v.element, v.tzid, v.context != nullptr ? v.context->rruleChanged : 0,
                             v.slot);
      // Releases the filtered list alone. Its events still belong to the container and are needed
      // for the next piece.
      if (own != events && own != nullptr) array_delete(own);
    }
    block->setAttribute("span", static_cast<int>(j - i));
    if (!final || j < run.size()) block->setAttribute("timeAvailable", static_cast<int>(piece / 60));
    fb->appendChild(block);
    i = j;
  }
  // Has to wait until the last piece is written, because the lists handed to
  // print_events_and_tasks point into this container.
  cal_comparray_free_and_destroy(&container);
}

// One calendar's row in the standard form: one block per run of busy time of one kind,
// one per free block.
void StandardRow(View& v, Element* row, array_t* blocks, const char* calid) {
  Element* fb = v.page->createElement("freeBusy");
  std::vector<cal_fb*> run;
  for (unsigned i = 0; i < array_count(blocks); ++i) {
    auto* b = static_cast<cal_fb*>(array_elementat(blocks, i));
    if (b == nullptr) continue;
    // Any type other than free extends the run, so tentative and busy blocks are fetched together
    // and separated later in WriteBusyRun.
    if (b->type != CAL_FB_FREE) {
      run.push_back(b);
      continue;
    }
    if (!run.empty()) WriteBusyRun(v, fb, run, calid, false);
    run.clear();
    Element* free_block = Block(v.page, b, v.tzid);
    free_block->setAttribute("timeAvailable", static_cast<int>((b->end - b->start) / 60));
    free_block->setAttribute("free", "1");
    fb->appendChild(free_block);
  }
  // A run still open here reaches the end of the list, with no free block after it, and is
  // therefore written as final.
  if (!run.empty()) WriteBusyRun(v, fb, run, calid, true);
  row->appendChild(fb);
}

// One calendar's row in the compact form: one block per run of one kind.
void CompactRow(View& v, Element* row, array_t* blocks, const char* calid) {
  // A calendar without blocks gets no "freeBusy" element at all, whereas StandardRow appends an
  // empty one.
  if (array_count(blocks) == 0) return;
  Element* fb = v.page->createElement("freeBusy");
  unsigned i = 0;
  while (i < array_count(blocks)) {
    auto* first = static_cast<cal_fb*>(array_elementat(blocks, i));
    if (first == nullptr) {
      ++i;
      continue;
    }
    const bool busy = first->type != CAL_FB_FREE;
    std::vector<cal_fb*> run;
    long total = 0;
    // This loop moves the outer index. The block that ends a run is left for the next round, and
    // the first block always belongs to its own run, so each round makes progress.
    for (; i < array_count(blocks); ++i) {
      auto* b = static_cast<cal_fb*>(array_elementat(blocks, i));
      if (b == nullptr) continue;
      if ((b->type != CAL_FB_FREE) != busy) break;
      total += b->end - b->start;
      run.push_back(b);
    }
    if (busy) {
      // The compact form never marks a run as final, so its last piece carries "timeAvailable"
      // too.
      WriteBusyRun(v, fb, run, calid, false);
      continue;
    }
    Element* block = Block(v.page, first, v.tzid);
    block->setAttribute("timeAvailable", static_cast<int>(total / 60));
    block->setAttribute("free", "1");
    block->setAttribute("span", static_cast<int>(run.size()));
    fb->appendChild(block);
  }
  row->appendChild(fb);
}

// Notes a calendar's error in two places: on its row, and in the page's error list if there is
// one. The list keeps one node per calendar id, so a later error for the same calendar replaces
// the number instead of adding a node.
void RecordRemoteError(Document* page, Element* list, Element* row, const char* calid,
                       int error) {
  if (list != nullptr) {
    Node* node = nullptr;
    for (Node* c = list->getFirstChild(); c != nullptr && node == nullptr; c = c->getNextSibling()) {
      NamedNodeMap* attrs = c->getAttributes();
      // The id is recognised as the first attribute of a node, which is why "DWPCalID" is set
      // before "DWPErrNo" on a new one.
      Node* first = attrs != nullptr ? attrs->item(0) : nullptr;
      if (first == nullptr) continue;
      char value[1024];
      first->getNodeValue().toChar(value, sizeof value);
      if (strcmp(value, calid) == 0) node = c;
    }
    if (node == nullptr) {
      Element* e = page->createElement("DWPNode");
      list->appendChild(e);
      e->setAttribute("DWPCalID", calid);
      node = e;
    }
    static_cast<Element*>(node)->setAttribute("DWPErrNo", error);
  }
  row->setAttribute("DWPErrNo", error);
  qzlog(nullptr, 7, "setting dwp error in addGroupview");
}

// The list pointer is a local copy, so the caller's pointer is not cleared and must not be used
// afterwards.
void FreeBlocks(void* list) {
  auto* a = static_cast<array_t*>(list);
  cal_fb_FreeList(&a);
}

// Works out the hour window, has buildFreebusyLists fill one block list per calendar plus a
// combined one, then writes the combined blocks and one row per calendar. Last, it corrects the
// types of the combined blocks, using what the rows found. `compact` chooses between the two row
// forms and changes nothing else.
int GroupView(Document* page, Element* element, TimeDateInfo* range, int slot, bool compact) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || page == nullptr || element == nullptr ||
      range == nullptr)
    return 0;
  // The time zone is left null here and fetched after the check for calendars, so that the early
  // return has just the ids to free.
  View v{page, element, range, slot, holder->user, holder->context, nullptr};
  Element* remote = RemoteErrorList(page, v.context);

  array_t* calids = getCurrCalids(v.user);
  unsigned count = array_count(calids);
  if (count == 0) {
    array_free_and_destroy(&calids);
    return 0;
  }
  v.tzid = getTimezone(slot);
  char start[20], end[20];
  snprintf(start, sizeof start, "%.19s", range->startLocal);
  snprintf(end, sizeof end, "%.19s", range->endLocal);
  int start_hour = -1, end_hour = -1;
  bool has_start = WindowHour(slot, "uyDayHead", element, "defaultStartHour", &start_hour);
  bool has_end = WindowHour(slot, "uyDayTail", element, "defaultEndHour", &end_hour);
  // The date part of the range stays as given; a preference or attribute replaces the time of day
  // at its own end.
  if (has_start) SetHour(start, start_hour);
  if (has_end) SetHour(end, end_hour);
  // Without a start hour, the one kept in the user state applies, and -1 there means unset and
  // counts as 0. With a start of 8 and an end of 18 the view spans 10 hours. The result is written
  // back below, so later calls for this user start from it.
  int in_effect = has_start ? start_hour : (v.user->dayStartHour == -1 ? 0 : v.user->dayStartHour);
  int hours = has_end ? end_hour - in_effect
                      : (v.user->dayHourCount == -1 ? 0 : v.user->dayHourCount);
  // An end hour before the start hour would give a negative span.
  if (hours < 0) hours = 0;
  if (in_effect != -1) v.user->dayStartHour = in_effect;
  v.user->dayHourCount = hours;

  int interval = getUserInterval(slot);
  array_t* zones = nullptr;
  // Has to come before the combined blocks are built, since their start times are also written in
  // the zones collected here.
  print_additional_tzs(page, element, v.tzid, &zones, slot);

  std::vector<array_t*> id_lists(count), block_lists(count);
  for (unsigned i = 0; i < count; ++i) {
    id_lists[i] = array_new();
    auto* id = static_cast<const char*>(array_elementat(calids, i));
    // Each id is duplicated because both the per-calendar list and calids destroy their own
    // strings.
    array_append(id_lists[i], id != nullptr ? strdup(id) : nullptr);
    block_lists[i] = array_new();
  }
  array_t* combined = array_new();
  array_t* errors = nullptr;
  // The arrays run parallel: index i means the same calendar in the id lists, the block lists and
  // calids.
  buildFreebusyLists(start, end, v.tzid, interval, v.user->acstore, static_cast<int>(count),
                     id_lists.data(), block_lists.data(), combined, &errors);
  for (array_t*& list : id_lists) array_free_and_destroy(&list);

  Element* all = page->createElement("freeBusy");
  // Remembers each element with its index in the combined list, because skipped null entries would
  // make the positions differ.
  std::vector<std::pair<Element*, unsigned>> combined_blocks;
  for (unsigned i = 0; i < array_count(combined); ++i) {
    auto* b = static_cast<cal_fb*>(array_elementat(combined, i));
    if (b == nullptr) continue;
    Element* block = page->createElement("freeBusyBlock");
    block->appendChild(StartTime(page, b->start, v.tzid, zones));
    block->setAttribute("timeAvailable", static_cast<int>((b->end - b->start) / 60));
    block->setAttribute("free", b->type == CAL_FB_FREE ? "1" : "0");
    block->setAttribute("fbtype", pageview::FbTypeName(b->type));
    all->appendChild(block);
    combined_blocks.emplace_back(block, i);
  }
  element->appendChild(all);

  for (unsigned i = 0; i < count; ++i) {
    auto* calid = static_cast<const char*>(array_elementat(calids, i));
    Element* row = page->createElement("attendeeFreeBusy");
    if (compact) {
      row->setAttribute("name", calid != nullptr ? calid : "");
      CompactRow(v, row, block_lists[i], calid);
    } else {
      StandardRow(v, row, block_lists[i], calid);
      row->setAttribute("name", calid != nullptr ? calid : "");
    }
    // The errors are read by calendar index as well, so entry i belongs to row i.
    auto* error = errors != nullptr ? static_cast<ac_err*>(array_elementat(errors, i)) : nullptr;
    if (error != nullptr && cal_checkErrorRange(1, error->error) == 1)
      RecordRemoteError(page, remote, row, calid != nullptr ? calid : "", error->error);
    element->appendChild(row);
  }

  // A combined block is as busy as the busiest calendar in it, now that the rows know
  // their tentative time.
  for (const auto& [block, i] : combined_blocks) {
    auto* b = static_cast<cal_fb*>(array_elementat(combined, i));
    int strongest = CAL_FB_FREE;
    // Block i of a calendar is taken to cover the same slot as combined block i, and the
    // comparison of start times drops those that do not. If one calendar is tentative in a slot
    // and another busy, the slot is shown as busy.
    for (array_t* list : block_lists) {
      auto* own = static_cast<cal_fb*>(array_elementat(list, i));
      if (own != nullptr && own->start == b->start &&
          pageview::FbTypeRank(own->type) > pageview::FbTypeRank(strongest))
        strongest = own->type;
    }
    // Replaces the type written earlier. A free combined block, or one for which no calendar has a
    // matching busy block, keeps its first type.
    if (b->type != CAL_FB_FREE && strongest != CAL_FB_FREE)
      block->setAttribute("fbtype", pageview::FbTypeName(strongest));
  }

  // The block lists must live until here, as WriteBusyRun changed their types and the loop above
  // reads them.
  for (array_t* list : block_lists) FreeBlocks(list);
  cal_fb_FreeList(&combined);
  array_free_and_destroy(&calids);
  if (zones != nullptr) strarray_free_and_destroy(&zones);
  free(v.tzid);
  if (errors != nullptr) ac_err_FreeList(&errors);
  return v.result;
}

}  // namespace

extern "C" {

// The element's "format" attribute selects the compact form with the value "optimize"; anything
// else, or no attribute, gives the standard form.
int addGroupview(Document* page, Element* element, TimeDateInfo* range, int slot) {
  if (AttributeOf(element, "format") == "optimize")
    return addGroupviewOptimized(page, element, range, slot);
  return GroupView(page, element, range, slot, false);
}

int addGroupviewOptimized(Document* page, Element* element, TimeDateInfo* range, int slot) {
  return GroupView(page, element, range, slot, true);
}

// Collects the time zones of the current calendars that differ from the user's, each once, and
// lists them under the node. With the user in Europe/Paris and calendars in Europe/Paris,
// Asia/Tokyo and Asia/Tokyo, one "TZ" for Asia/Tokyo results. The return value is 1 in every case.
int print_additional_tzs(Document* page, Node* node, char* timeZone, array_t** zones, int slot) {
  // Cleared before any return, so the caller can test it for null to know whether there is a list
  // to free.
  if (zones != nullptr) *zones = nullptr;
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || node == nullptr) return 1;
  array_t* calids = getCurrCalids(holder->user);
  array_t* found = strarray_new();
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  ac_get_calprops(nullptr, calids, holder->user->acstore, 0, &container, &errors, 0, 0);
  for (unsigned i = 0; container != nullptr && i < array_count(container->calprops); ++i) {
    auto* props = static_cast<CALDB_CALPROPS*>(array_elementat(container->calprops, i));
    if (props == nullptr || props->tzid == nullptr || props->tzid[0] == '\0') continue;
    if (timeZone != nullptr && strcmp(props->tzid, timeZone) == 0) continue;
    if (strarray_indexof(found, props->tzid, 0) >= 0) continue;
    strarray_append(found, props->tzid);
  }
  if (array_count(found) > 0) {
    Element* list = page->createElement("AdditionalTZs");
    for (unsigned i = 0; i < array_count(found); ++i) {
      Element* tz = page->createElement("TZ");
      tz->setAttribute("name", strarray_elementat(found, i));
      list->appendChild(tz);
    }
    node->appendChild(list);
    // A caller that asked for the zones now owns the list and must destroy it; otherwise it is
    // destroyed here.
    if (zones != nullptr)
      *zones = found;
    else
      strarray_free_and_destroy(&found);
  } else {
    strarray_free_and_destroy(&found);
  }
  array_free_and_destroy(&calids);
  cal_comparray_free_and_destroy(&container);
  if (errors != nullptr) ac_err_FreeList(&errors);
  return 1;
}

}  // extern "C"
