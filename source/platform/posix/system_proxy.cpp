#include "platform/system_proxy.h"

// No system-wide store here: libcurl reads the proxy variables of the environment itself.
SystemProxySettings readSystemProxySettings() {
    return {};
}
