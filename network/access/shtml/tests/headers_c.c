/* The public header of the command entry compiles as C11. */
#include "pagecmds.h"

typedef int (*pagecmds_command_fn)(http_request*, int, char*, int);
pagecmds_command_fn pagecmds_headers_c_check = shtml_command;
