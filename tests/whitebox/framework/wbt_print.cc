#include "wbt_print.h"

#include <string.h>

#include <prprf.h>

extern "C" int WBT_vfprintf(PRFileDesc *fd, const char *format, va_list args)
{
    if (fd == nullptr || format == nullptr)
        return -1;
    char *text = PR_vsmprintf(format, args);
    if (text == nullptr)
        return -1;
    PRInt32 length = static_cast<PRInt32>(strlen(text));
    PRInt32 written = length > 0 ? PR_Write(fd, text, length) : 0;
    PR_smprintf_free(text);
    return written;
}

extern "C" int WBT_fprintf(PRFileDesc *fd, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int written = WBT_vfprintf(fd, format, args);
    va_end(args);
    return written;
}
