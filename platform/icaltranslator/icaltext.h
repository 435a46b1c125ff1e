/*
 * zricaltext: the output translator for "text/calendar", a database-translator plug-in
 * (type 7) loaded like the other translators. It renders a component container as one
 * iCalendar object: the reply head and tail of the parser's printers around the
 * calendar properties, events, todos with their alarms, free/busy lists and error
 * numbers. Every text value is escaped as iCalendar TEXT, parameter values are quoted,
 * list and rule values lose line breaks, and lines are folded at 75 octets, so the
 * object stays well formed whatever the calendar data holds.
 *
 * The only export is NSGetFactory.
 */
#ifndef ICALTEXT_H
#define ICALTEXT_H

#include "addoncom.h"

/* 5c0b7e2a-3f1d-4a8e-9b6c-2d7e8f901a34 */
static const nsID kCDBTranslatorICal = {0x5c0b7e2a, 0x3f1d, 0x4a8e,
                                        {0x9b, 0x6c, 0x2d, 0x7e, 0x8f, 0x90, 0x1a, 0x34}};

#endif
