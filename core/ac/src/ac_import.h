/*
 * libpermit: importing an iCalendar or XML file into a calendar, the server's time for
 * a calendar, whether a changed recurring component altered its rules, and the
 * original-start X-property of a component.
 *
 * Content types: 1 iCalendar, 2 XML, 0 unknown (nothing is read). Import modes: 1 the
 * importing user is not the calendar's primary owner, 2 he is, 3 the file's calendar
 * properties replace the stored ones. Components handed in stay the caller's.
 */
#ifndef PERMIT_AC_IMPORT_H
#define PERMIT_AC_IMPORT_H

#include <stddef.h>
#include <stdint.h>

#include "ac.h"
#include "calerr.h"

OVK_BEGIN_C

/* calid NULL: the login's calendar. 0; 35 bad arguments or a failed import; the
 * access check's code. */
OVK_EXPORT int ac_import(const char* calid, const char* start, const char* end, const char* path,
                         const char* content_type, ac_store* store, const char* tzid,
                         const char* source);
/* 0; -1 missing arguments; -2 calendar not found; 1 no memory; the parser's code,
 * the properties writer's code (mode 3), or the code of the first component that
 * could not be written (the others are still written). */
OVK_EXPORT int ac_zrll_import(const char* calid, const char* start, const char* end,
                              const char* path, const char* data, const char* content_type,
                              CALDB_CALPROPS* calprops, const char* tzid, int mode,
                              ac_store* session, const char* orgmail, const char* source,
                              const char* login);
/* Reads the file in format 4 (iCalendar) or 1 (XML) as ac_zrll_import reads it, in
 * bounded batches, and keeps nothing: 0 when all of it parses to its end;
 * 1 bad arguments, an unreadable file or text without a calendar larger than a batch;
 * the parser's code, or the stream's for a part too large or a file cut short. */
OVK_EXPORT int ac_zrll_import_check(const char* path, int format, CALDB_CALPROPS* calprops,
                                    const char* login);
/* The components that the calling thread's last ac_zrll_import (or ac_import) stored,
 * also when it failed part way: a file read in batches keeps the whole batches before
 * a fault. */
OVK_EXPORT size_t ac_import_stored(void);
OVK_EXPORT int getFileContentType(const char* content_type, const char* path);
OVK_EXPORT void setLanguageToComponentList(array_t* components, const char* language);
OVK_EXPORT void importOrganizerAndOrganizerEmailIfNecessary(array_t* components, const char* calid,
                                                            const char* orgmail,
                                                            const char* owner,
                                                            CALDB_CALPROPS* calprops,
                                                            const char* login);
/* Writes every component (with the range check: those in [start, end)) through
 * ac_WriteOrLinkComponent on login's behalf; 0 or the first failure's code. */
OVK_EXPORT int ac_zrll_import_helper_writeComponentList(array_t* components, const char* command,
                                                        CALDB_CALPROPS* calprops, int direct,
                                                        const char* source, const char* login);
OVK_EXPORT int ac_zrll_import_helper_writeComponentListRangeCheck(
    array_t* components, const char* command, int32_t start, int32_t end,
    CALDB_CALPROPS* calprops, int direct, const char* source, const char* login);

/* calid NULL: the session's calendar. *error receives a new record. 0; 28 anonymous;
 * 55 no calendar or the store cannot tell; the access check's code. */
OVK_EXPORT int ac_getservertime(const char* calid, ac_store* store, ac_err** error,
                                int32_t* server_time);
/* 1 for no container, else 0. */
OVK_EXPORT int ac_FreeCompForFreeBusy(cal_comparray* container);

/* 0 unchanged; 1 RRULEs, 2 EXRULEs, 3 start, 4 end of a recurring event, 5 due of a
 * recurring todo differ from the stored master of uid. */
OVK_EXPORT int haveRulesChanged(ac_store* store, CALDB_CALPROPS* calprops, const char* uid,
                                const CALDB_COMPONENT* component, int events, int start_changed,
                                const char* tzid, uint32_t flags);
/* 1 when the rule lists differ (phrases: rules equal up to phrase order, case and
 * blanks), else 0 (also when either is missing). */
OVK_EXPORT int RulesChangeHelper(const array_t* a, const array_t* b, int phrases);
/* 0 equal, 1 different (two empty rules differ). */
OVK_EXPORT int RuleCompare(const char* a, const char* b);
/* Appends to list (a string array) the phrases of text between separators, blanks
 * dropped. */
OVK_EXPORT void BuildPhraseArray(const char* text, array_t* list, char separator);
/* The component's X-QDMB-ORIGINAL-DTSTART property renewed from its start. */
OVK_EXPORT void changeXOrigDtStart(CALDB_COMPONENT* component);

OVK_END_C

#endif
