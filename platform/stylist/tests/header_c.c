/* The C header of the document library compiles as C11. */
#include "stylist_c.h"

typedef int (*stylist_utf8_to_ucs2_fn)(const unsigned char*, unsigned short**);
stylist_utf8_to_ucs2_fn stylist_header_c_check = utf8_to_ucs2;
