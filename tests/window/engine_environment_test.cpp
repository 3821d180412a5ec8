// The program's own process set-up, seen from outside: the engine's debugging switches in the
// environment (a process that keeps them serves an inspector to every local user and runs its pages
// without the sandbox; the program does neither), and core files, which would keep the pages a
// crashed process held on disk.

#include "support/browser_harness.h"
#include "support/child_process.h"
#include "support/process_tree.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

// The soft and hard limits of a process's core file size, as /proc shows them ("unlimited" or bytes).
std::pair<std::string, std::string> coreFileLimits(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("Max core file size"))
            continue;
        std::istringstream fields(line.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return {soft, hard};
    }
    return {"?", "?"};
}

// Whether the kernel writes core files into the crashing process's working folder ("core",
// "core.%p", ...), where this test can look for them.
bool coreFilesGoToTheWorkingFolder()
{
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(in, pattern);
    return !pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos;
}

TEST(EngineEnvironment, NeitherTheProgramNorWhatItStartsWritesACoreFile)
{
    // Started as a login shell would with core files on: the program has to turn them off itself.
    support::ScopedTempDirectory folder{"tavimor-cores"};
    support::ChildProcess program({"/bin/sh", "-c", "ulimit -c unlimited && cd \"$0\" && exec \"$1\"",
                                   folder.path().string(), TAVIMOR_PROGRAM},
                                  {});
    ASSERT_TRUE(program.started()) << program.error();
    std::vector<pid_t> web;
    ASSERT_TRUE(support::runLoopUntil(
        [&] {
            web = support::descendantsNamed(program.pid(), "WebKitWebProces");
            return !web.empty() || program.exited();
        },
        std::chrono::seconds(30)) && !web.empty()) << "the program's engine never started a web process";

    const std::pair<std::string, std::string> none{"0", "0"};
    EXPECT_EQ(coreFileLimits(program.pid()), none) << "the program";
    for (const char* name : {"WebKitWebProces", "WebKitNetworkP", "bwrap"})
        for (pid_t pid : support::descendantsNamed(program.pid(), name))
            EXPECT_EQ(coreFileLimits(pid), none) << name << " " << pid;
    EXPECT_FALSE(support::descendantsNamed(program.pid(), "WebKitNetworkP").empty()) << "no network process seen";

    // A crash of the program itself, as an abort() brings it. Not SIGSEGV: the engine's script
    // engine handles that signal in the program's process (it uses faults of its own) and, on
    // newer releases, goes on when another process sent it.
    ASSERT_EQ(kill(program.pid(), SIGABRT), 0);
    ASSERT_TRUE(support::runLoopUntil([&] { return program.exited(); }, std::chrono::seconds(20)));
    if (!coreFilesGoToTheWorkingFolder())
        return;  // the kernel hands cores to a collector; the limits above are what it obeys
    std::vector<std::string> cores;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        cores.push_back(entry.path().filename().string());
    EXPECT_TRUE(cores.empty()) << "left in the working folder: " << ::testing::PrintToString(cores);
}

}  // namespace
