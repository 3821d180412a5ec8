#pragma once
// Workarounds for the engine's behaviour, each with why it is here and when it can go.

#include <webkit/webkit.h>

namespace tavimor::browser::webkit::quirks {

// Applied to every web view this backend creates, before it loads anything.
void applyToSettings(WebKitSettings* settings);

}  // namespace tavimor::browser::webkit::quirks
