/* The public headers of libpostman compile as C11. */
#include "smtp.h"
#include "smtp_session.h"
#include "smtp_templates.h"

int postman_headers_c(void);
int postman_headers_c(void) {
  smtp_TemplateSet set = {0};
  smtp_HeaderInfo info = {0};
  smtp_conn* conn = 0;
  return (int)sizeof set + info.boundaryindex + (conn == 0) + SMTP_E_NOCOMPONENT + SMTP_KIND_COUNT;
}
