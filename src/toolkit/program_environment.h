#pragma once
// The environment variables the program changes for its own process, and what they held before.
//
// Some switches suit this program and the engine's processes it starts (without a GPU: GTK's cairo
// renderer, GTK and the engine kept from GL), but not the programs it hands links and files to: a
// mail program or a PDF viewer started from here would inherit them and draw without GL on a
// machine where the user's session gave it GL. Whatever the program changes goes through here, so
// that each of those programs is started with the environment the user's session gave this one.

#include "toolkit/gobject_ref.h"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace tavimor::tk {

// Sets `name` to `value` in this process's environment, and keeps what the variable held when the
// program first changed it. Like setenv(): only while no other thread can read the environment
// (first thing in main()).
void setProgramVariable(const char* name, const std::string& value);

// The same, only when `name` is not set at all (a value the user set wins, an empty one too).
// Returns whether it set it.
bool setProgramVariableUnlessSet(const char* name, const std::string& value);

struct VariableAsFound {
    std::string name;
    std::optional<std::string> value;  // none: it was not set
    bool operator==(const VariableAsFound&) const = default;
};

// Each variable the program changed, with its value from before, in the order first changed.
std::vector<VariableAsFound> programVariablesAsFound();

// A launch context for a program started from here (g_app_info_launch_*): it gives that program
// each variable the program changed as the program found it, unset where it was unset.
GRef<GAppLaunchContext> launchContextAsFound();

}  // namespace tavimor::tk
