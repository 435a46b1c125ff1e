// The WCAP commands of webfrontd. The command handlers are a layer of their own; until
// it is linked in, every WCAP path is an unknown command.
#include "internal/wcap.h"

namespace webfrontd {

const WcapCommand kWcapCommands[] = {
    {nullptr, nullptr, nullptr},
};

}  // namespace webfrontd
