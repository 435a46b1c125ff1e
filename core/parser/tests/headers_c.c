/* Every public header of libicalread compiles as C. */
#include "calparser_keywords.h"
#include "calparser_token.h"
