#include "browser/process_setup.h"

#include "browser/webkit/engine_quirks.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>

namespace tavimor::browser {

namespace {

// The variables WebKitGTK reads to open doors meant for its own developers (names as the 2.50
// libraries spell them). Whoever can set the program's environment (a launcher, a desktop file, a
// login script) could otherwise expose the front end and the patient data it shows.
constexpr const char* kEngineDebugVariables[] = {
    // ip:port: serves the remote inspector of every page, without authentication, to whoever can
    // reach that port; it also keeps the web process's network namespace shared.
    "WEBKIT_INSPECTOR_SERVER",
    // ip:port: the same inspector over HTTP, usable from any browser on the machine.
    "WEBKIT_INSPECTOR_HTTP_SERVER",
    // Runs the web processes, which run the pages' scripts, without their sandbox.
    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
    // Loosens the sandbox for debuggers: ptrace allowed, the process namespace shared.
    "WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX",
};

}  // namespace

void prepareProcess()
{
    // Group and others get nothing: what the front end stores is patient data.
    umask(S_IRWXG | S_IRWXO);
    // No core files: a crashed process would leave the pages it held (patient records, what the
    // doctor typed) on disk, in a folder that the machine's administrators and crash tools read.
    // The limit, soft and hard, is inherited by every process the program starts (the engine's web
    // and network processes, the sandbox launcher), and none of them can raise it again. Not
    // dumpable also keeps other processes of the user from attaching to this one and reading its
    // memory. The kernel makes each newly started program dumpable again; the limit covers those.
    const rlimit noCoreFiles{0, 0};
    setrlimit(RLIMIT_CORE, &noCoreFiles);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    for (const char* name : kEngineDebugVariables)
        unsetenv(name);
    keepEngineFromGlWithoutGpu();
}

void keepEngineFromGlWithoutGpu()
{
    webkit::quirks::keepUiProcessFromGlWithoutGpu();
}

}  // namespace tavimor::browser
