// The element printers and handlers of the page layer: recurrence rules, free/busy
// blocks, attendees and alarms, event and task details, component lists and the week
// view. They write into page documents, so this header is C++; the operations keep C
// linkage so they are found by name.
//
// Every printer only adds to the element it is given; texts are stored raw in the tree
// and escaped once by the serializer. Values placed in command texts (script calls that
// the stylesheets use as link targets) are URL-encoded with "%" itself encoded again, so
// that they stay plain letters, digits and escapes after the browser decodes the link.
#ifndef PAGEVIEW_ELEMENTS_H
#define PAGEVIEW_ELEMENTS_H

#include <time.h>

#include "busytime.h"
#include "iso8601.h"
#include "pageutil.h"
#include "pageview_dom.h"

// The layout of a component list.
typedef enum FORMAT_KEY { FORMAT_CHRONOLOGICAL = 0, FORMAT_TIMEBLOCKS = 1, FORMAT_OVERLAP = 2 } FORMAT_KEY;

OVK_BEGIN_C

// ---- Recurrence rule output -------------------------------------------------------
// The rule is cut at each ";" while it is read and restored; NULL writes nothing.
OVK_EXPORT void outputRRule(Document* document, Element* element, char* rule, char* tzid);
OVK_EXPORT void setRecurrenceIDAttributeHelper(long rid, Element* element);
// 0 none, 1 daily, 2 weekly, 3 monthly, 4 yearly, 5 anything else.
OVK_EXPORT int getRecurrenceRuleVal(array_t* rrules, array_t* rdates, array_t* exrules,
                                    array_t* exdates);
OVK_EXPORT int getRecurrenceRuleValFromEvent(CALDB_COMPONENT* component);

// ---- Free/busy blocks --------------------------------------------------------------
OVK_EXPORT void addFreeBusyList(CALDB_VEVENT* event, Document* document, Element* parent,
                                TimeDateInfo* block, CBUserStat* user, Element* templateNode,
                                int slot);
OVK_EXPORT void doFreeBusy(Document* document, Element* parent, array_t* ids, array_t* names,
                           array_t** calendars, char* start, char* end, int interval, int slot);
// The caller owns the blocks appended to the lists and *errors (one entry per person,
// the first error of that person's fetch or NULL).
OVK_EXPORT void buildFreebusyLists(char* start, char* end, char* zone, int interval,
                                   ac_store* store, int count, array_t** calendars,
                                   array_t** persons, array_t* combined, array_t** errors);
OVK_EXPORT cal_fb* createNewBlock(int type, time_t start, time_t end, int interval, int align,
                                  time_t origin);
// One new list of new texts per id; the caller frees each list with its texts, then the
// array.
OVK_EXPORT array_t** findFreeBusyCalendars(array_t* ids, char* login);
// Seconds, at least 1: 3600 when the preference is empty, unreadable, zero or negative.
OVK_EXPORT int getUserInterval(int slot);
// 0, or 1 with the sign set to 2.
OVK_EXPORT int cal_xml_time_buf_to_duration(char* text, CAL_TIME_DURATION* duration);

// ---- Attendees and alarms ----------------------------------------------------------
OVK_EXPORT void print_attendees(CALDB_VEVENT* event, Element* element, Document* document,
                                array_t* currentCalids, int summary);
OVK_EXPORT void print_alarms(array_t* alarms, Element* element, Document* document, long start,
                             char* tzid);
OVK_EXPORT void AddMallocText(char** text, unsigned* capacity, const char* addition);

// ---- Event and task details --------------------------------------------------------
OVK_EXPORT void print_event_detail(CALDB_VEVENT* event, Document* document, Element* element,
                                   TimeDateInfo* block, Element* templateNode, char* tzid,
                                   int rruleChanged, int noHTML, int slot);
OVK_EXPORT void print_task_detail(CALDB_VTODO* task, Document* document, Element* element,
                                  char* marker, Element* templateNode, char* tzid,
                                  int rruleChanged, int reserved, int slot);
OVK_EXPORT void print_busy_detail(CALDB_VEVENT* busy, Document* document, Element* element,
                                  char* tzid);

// ---- Component list printers -------------------------------------------------------
OVK_EXPORT int print_events_and_tasks(Document* document, Node* node, array_t* events,
                                      array_t* todos, TimeDateInfo* range, FORMAT_KEY format,
                                      int defaultStartHour, int defaultEndHour, int minor,
                                      Element* templateElement, char* timeZone,
                                      int rruleChanged, int slot);
OVK_EXPORT int print_chronological_components(Document* document, Node* node, array_t* events,
                                              array_t* todos, TimeDateInfo* range, int minor,
                                              Element* templateElement, char* timeZone,
                                              int rruleChanged, int slot);
OVK_EXPORT int print_grouped_components(Document* document, Node* node, array_t* events,
                                        array_t* todos, TimeDateInfo* range, int minor,
                                        int timeBlocks, int defaultStartHour,
                                        int defaultEndHour, int wholeDay,
                                        Element* templateElement, int* firstBlock,
                                        int* lastBlock, char* timeZone, int rruleChanged,
                                        array_t* extraZones, int slot);
OVK_EXPORT void print_todays_components(Document* document, Node* node, array_t* merged,
                                        long start, long end, TimeDateInfo* range,
                                        Element* templateElement, char* timeZone,
                                        int rruleChanged, int slot);
OVK_EXPORT void print_todays_timeBlocks(Document* document, Node* node, array_t* merged,
                                        int defaultStartHour, int defaultEndHour, int wholeDay,
                                        TimeDateInfo* range, Element* templateElement,
                                        int* firstBlock, int* lastBlock, char* timeZone,
                                        int rruleChanged, array_t* extraZones, int slot);
OVK_EXPORT int print_merged_components(Document* document, Node* node, array_t* merged,
                                       long* windowStart, long* windowEnd, long limit,
                                       unsigned* cursor, int outerGroup, char* groupType,
                                       int roundToBlocks, int interval, char* outerGroupType,
                                       int zeroWhenEmpty, TimeDateInfo* range,
                                       Element* templateElement, char* timeZone,
                                       int rruleChanged, array_t* extraZones, int slot);
OVK_EXPORT void parseEventArray(array_t* events, unsigned* alldayCount);
// The five lists are counted index arrays (entry 0 the count); the caller frees each.
OVK_EXPORT void parseTaskArray(array_t* todos, long rangeStart, long rangeEnd, long now,
                               int minor, char* timeZone, unsigned** overdue, unsigned** timed,
                               unsigned** day, unsigned** undated, unsigned** later);
OVK_EXPORT void mergeEventsAndTasks(array_t* merged, array_t* events, unsigned firstTimedEvent,
                                    array_t* todos, unsigned* timed);
OVK_EXPORT int sort_events_allday_then_dates(const void* a, const void* b);
OVK_EXPORT int sort_todo_by_duedate(const void* a, const void* b);
OVK_EXPORT void sort_tasklist_by_corrected_duedate(array_t** todos, char* timeZone);
OVK_EXPORT unsigned findEventGroup(array_t* events, unsigned index, long* groupEnd);

// ---- Component list handlers -------------------------------------------------------
OVK_EXPORT int xml_complist_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_tasklist_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_availlist_handler(Document* document, Node* element, int slot);

// ---- Time context ------------------------------------------------------------------
// Sets the page's time range: the day of the date argument (today without one), or the
// current range moved by the element's "add" duration and cut to its "range"; 0.
OVK_EXPORT int xml_timectx_handler(Document* document, Node* element, int slot);

// ---- Context, command, search and list elements -----------------------------------
// Each writes into its template element and returns 0.
OVK_EXPORT int xml_datactx_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_tab_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_command_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_button_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_calsearchresults_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_compsearchresults_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_enable_handler(Document* document, Node* element, int slot);
// Adds the element's command or tab to the blocked-command list once.
OVK_EXPORT int xml_disable_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_directory_search_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_invitationslist_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_errorslist_handler(Document* document, Node* element, int slot);

// ---- Week view ---------------------------------------------------------------------
// weekStart (YYYYMMDDTHHMMSS, at least 17 bytes) is the first day shown; 0.
OVK_EXPORT int optimizedWeekCalOutput(Document* doc, Node* node, char* weekStart, char* timeZone,
                                      int datesOnly, int slot, int showBusy);
OVK_EXPORT void getComponentTimes(array_t* list, unsigned index, long* start, long* end);
OVK_EXPORT void fillInWeekTimes(char* date, long* dayStarts, long* dayEnds, int* dstDay,
                                char* timeZone);
OVK_EXPORT int excludeThisDay(char* date, int slot);
OVK_EXPORT void setUpEarlyAndLateTimeBlockTimes(int carriedIn, int carriedOut, char* timeZone,
                                                array_t** dayLists, long* dayStarts, int dstDay,
                                                long* early, long* late, int slot);

// ---- Operations of the other page-layer Parts used here ----------------------------
// Page utilities.
OVK_EXPORT int safe_atoi(const char* text, int fallback);
OVK_EXPORT void urlEncode(String& text);
OVK_EXPORT void getDurationFromTime(time_t start, time_t end, char* hours, char* minutes);
OVK_EXPORT void calculateNextDay(char* date);
OVK_EXPORT time_t getCorrectedDtDue(time_t due, const char* firstZone, const char* secondZone);
OVK_EXPORT time_t getBeginningOfLocalDay(time_t t, const char* zone);
OVK_EXPORT void fill_timeblock_from_ci(TimeDateInfo* block, ContextInfo* context);
OVK_EXPORT char* getTimezone(int slot);
OVK_EXPORT array_t* getCurrCalids(CBUserStat* user);
OVK_EXPORT int checkAccess(const char* calid, CBUserStat* user, int rights, const char* zone);
OVK_EXPORT int stringLocate(const void* a, const void* b);
// User preferences.
OVK_EXPORT const char* cal_GetUserPref(const char* name, int slot);
OVK_EXPORT int attrlist_GetDayStart(int fallback, int slot);
OVK_EXPORT int attrlist_GetDayEnd(int fallback, int slot);
// Group view.
OVK_EXPORT int addGroupview(Document* document, Element* element, TimeDateInfo* range, int slot);
OVK_EXPORT int print_additional_tzs(Document* document, Node* node, char* timeZone,
                                    array_t** zones, int slot);
// Date attributes, commands and the page fetch of the first half.
OVK_EXPORT void xml_format_datetime(Element* element, char* datetime, const char* tzid,
                                    int with_iso);
OVK_EXPORT void xml_format_datetime_plus_tzs(Document* document, Element* element,
                                             char* datetime, const char* tzid, time_t when,
                                             array_t* extra_tzids);
OVK_EXPORT void popup_command_string(const char* command, const char* date, int slot, int width,
                                     int height, const char* extra, int noTab, int window,
                                     String& out);
OVK_EXPORT Element* xml_create_popup_command(Document* document, Element* element,
                                             const char* command, const char* date, int slot,
                                             int width, int height, const char* extra,
                                             int noTab, int window);
OVK_EXPORT Element* xml_create_view_command(Document* document, Element* element,
                                            const char* view, const char* date, int slot);
// NULL, or a new "command" element with the text "*off*" when the name is blocked as a
// whole; the caller inserts it.
OVK_EXPORT Element* xml_is_blocked_command(Document* document, const char* name, int slot);
// 1 when that tab of the named dialog or view is blocked, else 0.
OVK_EXPORT int xml_is_blocked_tab(const char* name, int tab, int slot);
OVK_EXPORT int html_fetch_data(TimeDateInfo* range, cal_comparray** components,
                               array_t** errors, int slot, int busy_list);
OVK_EXPORT int xml_weekcal_handler(Document* document, Node* element, int slot);

// ---- Month arithmetic, month, mini and year calendars -------------------------------
// Fills the 256-byte texts from the request's selected day: the first and last day the
// month grid shows, the same day in the neighbouring months (cut to a month's end) and,
// only when the element has "jump_to", in the neighbouring years and in each month. 0.
OVK_EXPORT int setupMonthInfo(Element* element, int slot, char* firstDay, char* lastDay,
                              char* prevMonth, char* nextMonth, char* prevYear, char* nextYear,
                              char months[][256], const char* timeZone);
// Local start (00:00:00) and end (23:59:59) of the two days, and both as UTC texts.
OVK_EXPORT void localtime_to_dayblock(TimeDateInfo* block, const char* startDay,
                                      const char* endDay, const char* timeZone);
OVK_EXPORT int internal_minical_handler(Document* document, Node* element, const char* dayView,
                                        int mode, int slot);
OVK_EXPORT int xml_minical_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_yearcal_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_monthcal_handler(Document* document, Node* element, int slot);

OVK_END_C

#endif
