// Element handlers and form printers of the page layer over documents: calendar
// groups, the calendar element, user preferences and the group view (C++ callers).
#ifndef PAGEVIEW_CALENDARS_H
#define PAGEVIEW_CALENDARS_H

#include "pagegroups.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview_dom.h"

OVK_BEGIN_C

// Element handlers of the tag table: 0 lets the walk go into the element's children.
// The calendar element gives 1 on the top page of a frame set, which ends the walk.
OVK_EXPORT int xml_calendar_handler(Document* page, Node* element, int slot);
OVK_EXPORT int xml_calgroup_handler(Document* page, Node* element, int slot);
OVK_EXPORT int xml_userpref_handler(Document* page, Node* element, int slot);

// A calendar group on an element: its name, its calendars ("groupcal" children) and,
// with commands non-zero, its edit and view commands. Sorts group->calendars.
OVK_EXPORT void outputGroup(CBGroup* group, Document* page, Node* element, int slot,
                            int commands);
OVK_EXPORT void outputGroupCal(CBGroupCal* cal, Document* page, Node* groupElement, int slot);
// Set "editCommand" and "viewCommand" on the element; 1.
OVK_EXPORT int group_edit_command(Document* page, Node* element, CBGroup* group, int slot);
OVK_EXPORT int group_view_command(Document* page, Node* element, CBGroup* group, int slot);
// Caller owns: a record of a subscribed entry "calid$name"; the entry is not changed.
OVK_EXPORT CBGroupCal* parseCalEntryIntoCBGroupCal(char* entry);
// 1 when exactly one entry of the list is an everybody ("@") entry for components and
// calendar properties, else 0.
OVK_EXPORT int hasOnlyOneEverybodyACLandItsAndAll(array_t* aces);
// array_qsort's order of group calendars: NULL records, NULL ids, then ids bytewise.
OVK_EXPORT int sortCalGroupAlphaByAddr(const void* a, const void* b);

// Form attributes of the group editor, the group view, the calendar editor and the
// export dialog.
OVK_EXPORT void print_group_detail(CBGroup* group, Document* page, Element* form, int slot);
OVK_EXPORT void print_groupview_detail(CBGroup* group, Document* page, Element* form, int slot);
OVK_EXPORT void print_calendar_detail(CALDB_CALPROPS* props, Document* page, Element* form,
                                      int slot);
OVK_EXPORT void print_exportlist_detail(array_t* calids, Document* page, Element* form,
                                        int slot);

// The group view of the page's current calendars over the range, written into the
// element: the further zones, the combined free/busy row and one row per calendar, the
// busy runs carrying their events. "format" = "optimize" on the element selects the
// compact form, which merges free time into runs as well. Returns the result of the last
// event fetch, 0 when there was none.
OVK_EXPORT int addGroupview(Document* page, Element* element, TimeDateInfo* range, int slot);
OVK_EXPORT int addGroupviewOptimized(Document* page, Element* element, TimeDateInfo* range,
                                     int slot);
// Appends "AdditionalTZs" when some current calendar lives in a zone other than
// timeZone; *zones receives those zones (free with strarray_free_and_destroy) or NULL.
// 1.
OVK_EXPORT int print_additional_tzs(Document* page, Node* node, char* timeZone, array_t** zones,
                                    int slot);

// Rewrites the text in place: blanks, tabs, carriage returns and line feeds become "+",
// "+" becomes "%2B"; nothing else changes.
OVK_EXPORT void urlEncode(String& text);

// 1 when the login holds the read right, or else the free/busy right, on the
// calendar's components.
OVK_EXPORT int user_has_readorbusycomponent_access(CALDB_CALPROPS* props, const char* login);

OVK_END_C

#endif
