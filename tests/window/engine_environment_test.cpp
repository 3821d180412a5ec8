// The engine's debugging switches in the environment: a process that keeps them serves an
// inspector to every local user and runs its pages without the sandbox; the program does neither.

#include "support/browser_harness.h"
#include "support/child_process.h"
#include "support/process_tree.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace support = tavimor::testing;
using devserver::Request;
using devserver::Response;

namespace {

// A loopback port that was free a moment ago.
int freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(s);
        return 0;
    }
    close(s);
    return ntohs(address.sin_port);
}

bool listening(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return connected;
}

// A browser showing a page, for as long as the test lets it live, in a process that keeps its
// environment as it was given. Runs only in a child process started by the test below.
TEST(EngineEnvironmentChild, DISABLED_ShowsAPage)
{
    support::BrowserHarness harness;
    harness.server.route("/", [](const Request&) { return Response::html("<!doctype html><title>page</title>"); });
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    support::runLoopUntil([] { return false; }, std::chrono::seconds(120));
}

struct Seen {
    bool webProcess = false;
    bool inspectorServed = false;
    bool sandboxed = false;
};

// Once the engine of `child` runs a web process: whether either inspector port answers, and
// whether that web process runs inside the sandbox launcher. The engine opens the inspector
// servers when it sets itself up, before it starts any web process.
Seen observe(support::ChildProcess& child, int inspectorPort, int httpInspectorPort)
{
    Seen seen;
    std::vector<pid_t> web;
    seen.webProcess = support::runLoopUntil(
        [&] {
            web = support::descendantsNamed(child.pid(), "WebKitWebProces");
            return !web.empty() || child.exited();
        },
        std::chrono::seconds(30)) && !web.empty();
    if (!seen.webProcess)
        return seen;
    seen.inspectorServed = listening(inspectorPort) || listening(httpInspectorPort);
    for (pid_t launcher : support::descendantsNamed(child.pid(), "bwrap"))
        if (!support::descendantsNamed(launcher, "WebKitWebProces").empty())
            seen.sandboxed = true;
    return seen;
}

std::map<std::string, std::string> debugSwitches(int inspectorPort, int httpInspectorPort)
{
    return {{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspectorPort)},
            {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(httpInspectorPort)},
            {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
            {"WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX", "1"}};
}

TEST(EngineEnvironment, TheProgramTakesAwayTheEnginesDebuggingSwitches)
{
    // First a process that keeps them, to show what they do here.
    {
        const int inspector = freePort(), httpInspector = freePort();
        auto kept = support::ChildProcess::self("EngineEnvironmentChild.DISABLED_ShowsAPage",
                                                debugSwitches(inspector, httpInspector));
        ASSERT_TRUE(kept->started()) << kept->error();
        const Seen seen = observe(*kept, inspector, httpInspector);
        ASSERT_TRUE(seen.webProcess) << "the engine never started a web process";
        EXPECT_TRUE(seen.inspectorServed) << "the switches did nothing here; this test shows nothing";
        EXPECT_FALSE(seen.sandboxed) << "the switches did nothing here; this test shows nothing";
        EXPECT_TRUE(kept->terminate());
    }
    // The program itself, started with the same switches.
    const int inspector = freePort(), httpInspector = freePort();
    support::ChildProcess program({TAVIMOR_PROGRAM}, debugSwitches(inspector, httpInspector));
    ASSERT_TRUE(program.started()) << program.error();
    const Seen seen = observe(program, inspector, httpInspector);
    ASSERT_TRUE(seen.webProcess) << "the program's engine never started a web process";
    EXPECT_FALSE(seen.inspectorServed) << "the program serves an inspector";
    EXPECT_TRUE(seen.sandboxed) << "the program's web process runs without the sandbox";
    EXPECT_TRUE(program.terminate());
}

}  // namespace
