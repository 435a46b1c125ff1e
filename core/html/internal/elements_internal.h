// What the element printers share.
#ifndef PAGEVIEW_ELEMENTS_INTERNAL_H
#define PAGEVIEW_ELEMENTS_INTERNAL_H

#include <string>

#include "pageview_elements.h"

namespace pageview {

// Free/busy kinds (CAL_FB_*): the order in which one outweighs another where they
// overlap (free, tentative, busy, unavailable), and the FBTYPE name of each.
int FbTypeRank(int type);
const char* FbTypeName(int type);

// The user and page context of a request's slot (both NULL for a slot without one).
struct Request {
  CBUserStat* user = nullptr;
  ContextInfo* context = nullptr;
};
Request RequestOf(int slot);

// The request argument; NULL when it is absent or empty.
const char* RequestArg(CBUserStat* user, const char* name);
// The one encoding of a value inside a command text (a single-quoted string of a
// "javascript:" address): letters, digits and "-_.*@:" stay, a blank becomes "+", every
// other byte "%25XX". The browser decodes the address once, so the script gets the value
// URL-encoded: it cannot close its string and goes into the script's URL as it is.
std::string CommandValue(const char* text);
// The same for a query fragment whose values are URL-encoded already ("a=1&b=%27"):
// "&", "=" and "+" stay and each "%" becomes "%25", so the script gets the fragment.
std::string CommandArgs(const char* fragment);
// The same for an address placed in a command: its "/", "?", "#" and the like stay too.
std::string CommandUrl(const char* url);
// A value URL-encoded once, for a query fragment or an address.
std::string UrlValue(const char* text);
// An entry of the process-wide blocked-command list: tab -1 blocks the whole command.
struct BlockedCommand {
  char* name;
  int tab;
};
// Walks the list under its lock: an entry with exactly this name and tab.
bool IsBlocked(const char* name, int tab);
// Adds the entry unless it is listed already (the templates are walked on every request,
// so the list would grow without end); false when nothing was added.
bool AddBlocked(const char* name, int tab);
// 1 when the URL's scheme is http, https or mailto (any case).
bool IsAllowedUrl(const char* url);
// "true" only when the component has a calendar and the user holds the right on it.
const char* AccessFlag(const char* calid, CBUserStat* user, int right, const char* zone);
// The wall-clock text of t in the zone ("%Y%m%dT%H%M%SZ" into 256 bytes).
std::string PageTime(time_t t, const char* zone);
// A new child of the element with the date-time attributes of the text (iso included).
void AppendTimeChild(Document* document, Element* parent, const char* name, const std::string& text,
                     const char* zone);
// The template attribute's value cut to 127 characters; empty when absent.
std::string TemplateAttribute(Node* node, const char* name, bool* present = nullptr);
// The window name of a component's dialog: never the session id.
std::string WindowName(const char* uid);
// The bit the first half sets on the default component of a new-event or new-task page.
inline bool IsNewComponent(const CALDB_COMPONENT& c) { return (c.flags.reserved & 1u) != 0; }
// The end or due time (and so the component) is a date of the component's zone.
inline bool IsDateOnly(const CALDB_COMPONENT& c) { return (c.flags2 & CALDB_FLAGS2_ENDDATE) != 0; }
// Appends "edit_command" with the text and "delete_command" for the component.
void AppendComponentCommands(CALDB_COMPONENT& c, Document* document, Element* element,
                             CBUserStat* user, const std::string& edit, const char* popupName,
                             const char* listName, int slot);
// The page's "DWPErrorList" (found among the calendar element's children or made),
// appended to the calendar element; NULL when the page has no calendar element.
Element* RemoteErrorList(Document* document, ContextInfo* context);
// One "DWPNode" per current calendar whose fetch met a remote-access error.
void RecordRemoteErrors(Document* document, Element* list, CBUserStat* user, array_t* errors,
                        const char* logText);
// The request's selected day as local text "YYYYMMDDTHHMMSS": the page's selected range,
// else the request's date at midnight, else today.
std::string SelectedDay(int slot, const char* zone);
// True for the five calendar views in which a template can ask for the summary form.
bool IsSummaryView(const char* view);

}  // namespace pageview

#endif
