/* The public header of the page layer compiles as C11. */
#include "formattendees.h"
#include "formconv.h"
#include "formdelete.h"
#include "formdialogs.h"
#include "formexpand.h"
#include "formframe.h"
#include "formgroups.h"
#include "formowners.h"
#include "formstore.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"

typedef int (*pageview_callback_fn)(protstream*, int, const char*, CBUserStat*, int*);
pageview_callback_fn pageview_headers_c_check = calhtml_callback;
