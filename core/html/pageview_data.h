// The dialog objects rebuilt from a request's "e_" fields (calendar properties with their
// access list, calendar group, export list, group view) and the data elements that write
// them into a page: caldata, usrctx, exportdata, groupdata, eventdata, taskdata, formdata
// and optionsdata. Every handler fills its template element and returns 0, so the walk
// goes on into the element's children.
#ifndef PAGEVIEW_DATA_H
#define PAGEVIEW_DATA_H

#include "pageview_calendars.h"

OVK_BEGIN_C

// ---- Dialog expansion ---------------------------------------------------------------
// Builds the new-calendar dialog's properties into the page context. 1 when the calendar
// id names an existing calendar, else 0. A calendar whose properties the user may not
// read leaves the page context without properties.
OVK_EXPORT int expand_calendar(int slot);
// The two "@@o" entries at the head of the list: components and properties "rsf", then
// before it components "wdeic".
OVK_EXPORT void force_otherowner_acl(CALDB_CALPROPS* props, int slot);
// One "r" entry for calendar properties per principal that holds rights.
OVK_EXPORT void force_calpropsread_acl(CALDB_CALPROPS* props, int slot);
// Borrowed from props->acl (appended when the list exists; otherwise the caller owns it):
// the principal's entry for components only (componentsOnly non-zero) or for both scopes.
OVK_EXPORT CALDB_ACE* get_user_acl(const char* who, int componentsOnly, CALDB_CALPROPS* props,
                                   int slot);
// Builds the new-group dialog's group into the page context; 1 when a zone field was read.
OVK_EXPORT int expand_group(int slot);
OVK_EXPORT void expand_exportlist(int slot);
OVK_EXPORT void expand_groupview(int slot);

// ---- Calendar data and privacy entries ---------------------------------------------
typedef struct user_perm_entry {
  char type[256];
  char name[256];
  char rights[256];
  int entryNumber;
} user_perm_entry;

OVK_EXPORT int xml_caldata_handler(Document* document, Node* element, int slot);
OVK_EXPORT int user_has_readcomponent_access(CALDB_CALPROPS* props, const char* login);
// Borrowed from list; NULL when no entry has the name.
OVK_EXPORT user_perm_entry* findUserEntry(array_t* list, const char* name);
OVK_EXPORT void addUserEntry(array_t* list, const char* type, const char* name, const char* rights,
                             unsigned flags, int entryNumber);
OVK_EXPORT void addPrivacyEntry(Document* document, const char* type, const char* name,
                                const char* rights, int grant, int entryNumber, Element* parent);
OVK_EXPORT void sendUserEntryList(array_t* list, Document* document, Element* parent);
OVK_EXPORT void freeUserEntryList(array_t* list);
OVK_EXPORT void remove_anyone_acls(int slot);
OVK_EXPORT void remove_domain_acls(int slot);
OVK_EXPORT void add_anyone_acls(int slot);
OVK_EXPORT void add_domain_acls(int slot);

// ---- User context ------------------------------------------------------------------
OVK_EXPORT int xml_userctx_handler(Document* document, Node* element, int slot);

// ---- Export, group, event and task data ---------------------------------------------
OVK_EXPORT int xml_exportdata_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_groupdata_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_eventdata_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_taskdata_handler(Document* document, Node* element, int slot);

// ---- Form data and options data -----------------------------------------------------
// The template element, filled; NULL without a request.
OVK_EXPORT Element* xml_create_form_element(Document* document, Element* element, int slot);
OVK_EXPORT int xml_formdata_handler(Document* document, Node* element, int slot);
OVK_EXPORT int xml_optionsdata_handler(Document* document, Node* element, int slot);

OVK_END_C

#endif
