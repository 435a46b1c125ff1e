/* Every public header of libicalread compiles as C. */
#include "calparser_keywords.h"
#include "calparser_time.h"
#include "calparser_token.h"
#include "calparser_tz.h"
#include "calparser_values.h"
#include "calparser.h"
#include "calparser_comp.h"
#include "calparser_print.h"
