#include "browser/webkit/engine_quirks.h"

namespace tavimor::browser::webkit::quirks {

void applyToSettings(WebKitSettings* /*settings*/)
{
}

}  // namespace tavimor::browser::webkit::quirks
