// What the files of the page layer share.
#ifndef PAGEVIEW_INTERNAL_H
#define PAGEVIEW_INTERNAL_H

#include <prinrval.h>
#include <prlock.h>

#include <atomic>
#include <string>

#include "pageview_dom.h"

namespace pageview {

// The element handler of a tag-table name; NULL for a name not in the table.
xml_tag_handler FindTagHandler(const char* name);
void BuildTagTable();
void FreeTagTable();

// The renderer's switches and its byte count.
extern std::atomic<int> gDebug_Mode;
extern std::atomic<int> gSimulateOutputData_Mode;
extern std::atomic<long> giSimulateOutputDataMax;
extern std::atomic<long> giBytesWritten;
extern std::atomic<int> gTiming_Mode;
extern std::atomic<int> gDetailTiming_Mode;

// The renderer's timing totals (interval ticks), each changed under its lock, and the
// document library's creation counters with their locks (made by the start-up).
extern PRLock* gpLockCopyXMLDoc;
extern PRLock* gpLockParseXMLTree;
extern PRLock* gpLockProcessXSL;
extern PRLock* gpLockNodeDefinitionConstructor;
extern PRLock* gpLockStringConstructor;
extern PRIntervalTime giTimeToCopyXMLDoc;
extern PRIntervalTime giTimeToParseXMLTree;
extern PRIntervalTime giTimeToProcessXSL;
extern int giNodeDefinitionConstructorInvoked;
extern int giStringConstructorInvoked;

// The debug file of a page, in the working directory, from the login and the views; false
// when one of them would lead out of it.
bool DebugFileName(const char* login, const char* view, const char* user_view, std::string* out);

// The stylesheets of the "en" language directory; NULL when it was not loaded.
_DOCDATA* EnglishStylesheets();

// The page templates of the user-interface directory itself.
extern _DOCDATA* gXMLFiles;

// The directory pools given at start-up (LdPoolCtx*); borrowed.
extern void* html_admin_ldpool;
extern void* html_lookup_ldpool;

}  // namespace pageview

#endif
