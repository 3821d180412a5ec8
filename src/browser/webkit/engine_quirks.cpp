#include "browser/webkit/engine_quirks.h"

namespace tavimor::browser::webkit::quirks {

void applyToSettings(WebKitSettings* /*settings*/)
{
    // Nothing to work around with WebKitGTK 2.50: the window tests pass against the engine's own
    // behaviour. A workaround added here says which engine behaviour it covers and the version
    // that fixes it, so that it can be removed then.
}

}  // namespace tavimor::browser::webkit::quirks
