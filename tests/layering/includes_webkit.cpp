// Built by the layering check (tests/CMakeLists.txt) as if it were a file of each layer in turn:
// only in the WebKit backend may it build.
#include <webkit/webkit.h>

int webkitMajorVersion()
{
    return static_cast<int>(webkit_get_major_version());
}
