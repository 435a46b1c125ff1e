// The WCAP commands of webfrontd: the command layer of libprotoverbs takes every path
// (format check, command table, handlers).
#include "internal/wcap.h"
#include "wcap.h"

namespace webfrontd {

const WcapCommand kWcapCommands[] = {
    {nullptr, nullptr, nullptr},
};

extern const WcapLayer kWcapLayer = {wcap_init, wcap_initcounters, wcap_close, wcap_get,
                                     wcap_post, wcap_login, wcap_body_limit, wcap_head,
                                     wcap_request_done};

}  // namespace webfrontd
