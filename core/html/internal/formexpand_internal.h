// What the expansion of editor pages shares.
#ifndef PAGEVIEW_FORMEXPAND_INTERNAL_H
#define PAGEVIEW_FORMEXPAND_INTERNAL_H

#include <string>
#include <vector>

#include "caldb_records.h"
#include "pageview.h"

namespace pageview {

// A mail address by its form: an optional "mailto:", a local part without blanks,
// controls or specials, one "@", a domain of letters, digits, "-" and ".".
bool IsMailAddress(const char* text);
// The user's own address or an address (or notify address) of one of the component's
// attendees, case ignored.
bool MayReceiveAlarm(CBUserStat* user, const CALDB_COMPONENT* component, const char* address);
// Drops every recipient of the component's kind-0 alarms that may not receive it,
// keeping those the component's alarms already had (had).
void RestrictAlarmRecipients(CBUserStat* user, CALDB_COMPONENT* component,
                             const std::vector<std::string>& had);

}  // namespace pageview

#endif
