/* Formatted output of the whitebox framework, shared by the programs that link it. */
#ifndef WBT_PRINT_H
#define WBT_PRINT_H

#include <stdarg.h>
#include <prio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Formats with NSPR and writes the text to fd; the number of bytes written, -1 on failure. */
__attribute__((visibility("default"), format(printf, 2, 0)))
int WBT_vfprintf(PRFileDesc *fd, const char *format, va_list args);

/* WBT_vfprintf; the second argument is not used. */
__attribute__((visibility("default"), format(printf, 3, 4)))
int WBT_fprintf(PRFileDesc *fd, int unused, const char *format, ...);

#ifdef __cplusplus
}
#endif

#endif
