// The group view: the current calendars side by side as free/busy rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ac_fetch.h"
#include "busytime.h"
#include "calerr.h"
#include "calparser_time.h"
#include "calversion.h"
#include "internal/elements_internal.h"
#include "pageview.h"
#include "pageview_elements.h"
#include "pageview_calendars.h"
#include "qzlog.h"
#include "strarray.h"

using pageview::RemoteErrorList;

namespace {

constexpr uint32_t kAllButCancelled = 0xfff7ffff;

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

void SetHour(char* text, int hour) { snprintf(text + 9, 11, "%02d0000", hour); }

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

// The events of a busy run of one calendar, written into its block; the fetch's result.
int RunEvents(Document* page, Element* block, const char* calid, time_t from, time_t to,
              TimeDateInfo* range, Element* element, char* tzid, CBUserStat* user,
              ContextInfo* context, int slot) {
  char start[256], end[256];
  calparser_strgmtime(start, sizeof start, "%Y%m%dT%H%M%SZ", from, nullptr);
  calparser_strgmtime(end, sizeof end, "%Y%m%dT%H%M%SZ", to, nullptr);
  array_t* ids = strarray_new();
  strarray_append(ids, calid != nullptr ? calid : "");
  cal_comparray* container = nullptr;
  array_t* errors = nullptr;
  int result = ac_fetchcomponents(start, end, kAllButCancelled, nullptr, 0, tzid, ids,
                                  user->acstore, 0, 0, &container, &errors, 0, 3, 0, 0, nullptr,
                                  0);
  if (container != nullptr)
    print_events_and_tasks(page, block, container->events, nullptr, range, FORMAT_OVERLAP, 0, 0,
                           0, element, tzid, context != nullptr ? context->rruleChanged : 0, slot);
  cal_comparray_free_and_destroy(&container);
  if (errors != nullptr) ac_err_FreeList(&errors);
  strarray_free_and_destroy(&ids);
  return result;
}

Element* Block(Document* page, const cal_fb* first, char* tzid) {
  Element* b = page->createElement("freeBusyBlock");
  b->appendChild(StartTime(page, first->start, tzid, nullptr));
  return b;
}

struct View {
  Document* page;
  Element* element;
  TimeDateInfo* range;
  int slot;
  CBUserStat* user;
  ContextInfo* context;
  char* tzid;
  int result = 0;
};

// One calendar's row in the standard form: one block per run of busy time, one per free
// block.
void StandardRow(View& v, Element* row, array_t* blocks, const char* calid) {
  Element* fb = v.page->createElement("freeBusy");
  Element* run = nullptr;
  time_t run_start = 0;
  long run_total = 0;
  int run_count = 0;
  auto close = [&](bool last) {
    run->setAttribute("free", "0");
    time_t from = last ? run_start : run_start - 1;
    time_t to = last ? run_start + run_total : run_start + run_total + 1;
    v.result = RunEvents(v.page, run, calid, from, to, v.range, v.element, v.tzid, v.user,
                         v.context, v.slot);
    run->setAttribute("span", run_count);
    if (!last) run->setAttribute("timeAvailable", static_cast<int>(run_total / 60));
    fb->appendChild(run);
    run = nullptr;
  };
  for (unsigned i = 0; i < array_count(blocks); ++i) {
    auto* b = static_cast<cal_fb*>(array_elementat(blocks, i));
    if (b == nullptr) continue;
    if (b->type == CAL_FB_BUSY) {
      if (run == nullptr) {
        run = Block(v.page, b, v.tzid);
        run_start = b->start;
        run_count = 0;
        run_total = 0;
      }
      ++run_count;
      run_total += b->end - b->start;
      continue;
    }
    if (run != nullptr) close(false);
    Element* free_block = Block(v.page, b, v.tzid);
    free_block->setAttribute("timeAvailable", static_cast<int>((b->end - b->start) / 60));
    free_block->setAttribute("free", "1");
    fb->appendChild(free_block);
  }
  if (run != nullptr) close(true);
  row->appendChild(fb);
}

// One calendar's row in the compact form: one block per run of one kind.
void CompactRow(View& v, Element* row, array_t* blocks, const char* calid) {
  if (array_count(blocks) == 0) return;
  Element* fb = v.page->createElement("freeBusy");
  unsigned i = 0;
  while (i < array_count(blocks)) {
    auto* first = static_cast<cal_fb*>(array_elementat(blocks, i));
    if (first == nullptr) {
      ++i;
      continue;
    }
    long total = 0;
    int count = 0;
    for (; i < array_count(blocks); ++i) {
      auto* b = static_cast<cal_fb*>(array_elementat(blocks, i));
      if (b == nullptr) continue;
      if (b->type != first->type) break;
      total += b->end - b->start;
      ++count;
    }
    Element* block = Block(v.page, first, v.tzid);
    if (first->type == CAL_FB_BUSY) {
      block->setAttribute("free", "0");
      v.result = RunEvents(v.page, block, calid, first->start - 1, first->start + total + 1,
                           v.range, v.element, v.tzid, v.user, v.context, v.slot);
      block->setAttribute("span", count);
      block->setAttribute("timeAvailable", static_cast<int>(total / 60));
    } else {
      block->setAttribute("timeAvailable", static_cast<int>(total / 60));
      block->setAttribute("free", "1");
      block->setAttribute("span", count);
    }
    fb->appendChild(block);
  }
  row->appendChild(fb);
}

void RecordRemoteError(Document* page, Element* list, Element* row, const char* calid,
                       int error) {
  if (list != nullptr) {
    Node* node = nullptr;
    for (Node* c = list->getFirstChild(); c != nullptr && node == nullptr; c = c->getNextSibling()) {
      NamedNodeMap* attrs = c->getAttributes();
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

void FreeBlocks(void* list) {
  auto* a = static_cast<array_t*>(list);
  cal_fb_FreeList(&a);
}

int GroupView(Document* page, Element* element, TimeDateInfo* range, int slot, bool compact) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || page == nullptr || element == nullptr ||
      range == nullptr)
    return 0;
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
  if (has_start) SetHour(start, start_hour);
  if (has_end) SetHour(end, end_hour);
  int in_effect = has_start ? start_hour : (v.user->dayStartHour == -1 ? 0 : v.user->dayStartHour);
  int hours = has_end ? end_hour - in_effect
                      : (v.user->dayHourCount == -1 ? 0 : v.user->dayHourCount);
  if (hours < 0) hours = 0;
  if (in_effect != -1) v.user->dayStartHour = in_effect;
  v.user->dayHourCount = hours;

  int interval = getUserInterval(slot);
  array_t* zones = nullptr;
  print_additional_tzs(page, element, v.tzid, &zones, slot);

  std::vector<array_t*> id_lists(count), block_lists(count);
  for (unsigned i = 0; i < count; ++i) {
    id_lists[i] = array_new();
    auto* id = static_cast<const char*>(array_elementat(calids, i));
    array_append(id_lists[i], id != nullptr ? strdup(id) : nullptr);
    block_lists[i] = array_new();
  }
  array_t* combined = array_new();
  array_t* errors = nullptr;
  buildFreebusyLists(start, end, v.tzid, interval, v.user->acstore, static_cast<int>(count),
                     id_lists.data(), block_lists.data(), combined, &errors);
  for (array_t*& list : id_lists) array_free_and_destroy(&list);

  Element* all = page->createElement("freeBusy");
  for (unsigned i = 0; i < array_count(combined); ++i) {
    auto* b = static_cast<cal_fb*>(array_elementat(combined, i));
    if (b == nullptr) continue;
    Element* block = page->createElement("freeBusyBlock");
    block->appendChild(StartTime(page, b->start, v.tzid, zones));
    block->setAttribute("timeAvailable", static_cast<int>((b->end - b->start) / 60));
    block->setAttribute("free", b->type == CAL_FB_FREE ? "1" : "0");
    all->appendChild(block);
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
    auto* error = errors != nullptr ? static_cast<ac_err*>(array_elementat(errors, i)) : nullptr;
    if (error != nullptr && cal_checkErrorRange(1, error->error) == 1)
      RecordRemoteError(page, remote, row, calid != nullptr ? calid : "", error->error);
    element->appendChild(row);
  }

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

int addGroupview(Document* page, Element* element, TimeDateInfo* range, int slot) {
  if (AttributeOf(element, "format") == "optimize")
    return addGroupviewOptimized(page, element, range, slot);
  return GroupView(page, element, range, slot, false);
}

int addGroupviewOptimized(Document* page, Element* element, TimeDateInfo* range, int slot) {
  return GroupView(page, element, range, slot, true);
}

int print_additional_tzs(Document* page, Node* node, char* timeZone, array_t** zones, int slot) {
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
