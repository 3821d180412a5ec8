/*
 * Sets environment variables for the program and remembers the value each had before its first
 * change, or that it was unset. Launched applications can then get the user's own environment
 * back. The record is a mutex-guarded list of names and prior values, kept in a function-local
 * static. launchContextAsFound replays it onto a new GAppLaunchContext, setting or unsetting each
 * name.
 */
#include "toolkit/program_environment.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace tavimor::tk {

namespace {

struct Record {
    std::mutex lock;
    std::vector<VariableAsFound> found;
};

Record& record()
{
    static Record instance;
    return instance;
}

}  // namespace

void setProgramVariable(const char* name, const std::string& value)
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.lock);
    // Only the first change keeps what the user's session gave: later ones would keep the program's.
    if (std::none_of(r.found.begin(), r.found.end(), [&](const VariableAsFound& v) { return v.name == name; })) {
        const char* before = std::getenv(name);
        r.found.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
    }
    // setenv runs while the lock is held, so concurrent calls cannot interleave their record and
    // their change.
    setenv(name, value.c_str(), 1);
}

bool setProgramVariableUnlessSet(const char* name, const std::string& value)
{
    if (std::getenv(name))
        return false;
    setProgramVariable(name, value);
    return true;
}

std::vector<VariableAsFound> programVariablesAsFound()
{
    Record& r = record();
    const std::lock_guard<std::mutex> hold(r.lock);
    // Returns a copy, so callers iterate without holding the lock.
    return r.found;
}

GRef<GAppLaunchContext> launchContextAsFound()
{
    auto context = GRef<GAppLaunchContext>::adopt(g_app_launch_context_new());
    for (const VariableAsFound& variable : programVariablesAsFound()) {
        if (variable.value)
            g_app_launch_context_setenv(context.get(), variable.name.c_str(), variable.value->c_str());
        else
            g_app_launch_context_unsetenv(context.get(), variable.name.c_str());
    }
    return context;
}

}  // namespace tavimor::tk
