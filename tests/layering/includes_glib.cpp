// Built by the layering check (tests/CMakeLists.txt) as if it were a file of each layer in turn:
// the engine-neutral layers, which every platform builds, must not build it.
#include <glib.h>

unsigned glibMajorVersion()
{
    return glib_major_version;
}
