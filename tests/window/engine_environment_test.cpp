// The program's own process set-up, seen from outside: the engine's debugging switches in the
// environment (a process that keeps them serves an inspector to every local user and runs its pages
// without the sandbox; the program does neither), core files, which would keep the pages a
// crashed process held on disk, and, without a GPU, GL kept out of the program's own process.

#include "support/browser_harness.h"
#include "support/child_process.h"
#include "support/process_tree.h"
#include "toolkit/gpu.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// The GL driver libraries a process has loaded, from its memory map: Mesa's drivers (the DRI
// drivers of Debian 12, libgallium on Debian 13, the EGL vendor library) and LLVM, which its
// software rasteriser loads. An empty list also when the map cannot be read: the caller checks
// with a process that loads them.
std::vector<std::string> glDriversLoaded(pid_t pid)
{
    std::vector<std::string> found;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        const auto slash = line.rfind('/');
        if (slash == std::string::npos)
            continue;
        const std::string file = line.substr(slash + 1);
        const bool driver = file.find("_dri.so") != std::string::npos || file.starts_with("libgallium") ||
                            file.starts_with("libEGL_mesa") || file.starts_with("libLLVM");
        if (driver && std::find(found.begin(), found.end(), file) == found.end())
            found.push_back(file);
    }
    return found;
}

// Once `program` has started its first web process: the engine's UI side has set itself up and
// launched it, where it opens GL if it does.
std::vector<std::string> glDriversOnceAWebProcessRuns(support::ChildProcess& program)
{
    if (!support::runLoopUntil(
            [&] { return !support::descendantsNamed(program.pid(), "WebKitWebProces").empty() || program.exited(); },
            std::chrono::seconds(30)) ||
        program.exited()) {
        ADD_FAILURE() << "the program's engine never started a web process";
        return {};
    }
    return glDriversLoaded(program.pid());
}

TEST(EngineEnvironment, WithoutAGpuTheProgramsOwnProcessLoadsNoGlDriver)
{
    if (tavimor::tk::hasGpuRenderNode())
        GTEST_SKIP() << "this machine has a GPU render node: the engine and GTK keep their GL";
    // This process has the engine's switches set as the program sets them (window_main): each
    // child gets its own. First the program with the engine's DMA-BUF renderer on (a value the
    // program is given wins), to show that the engine opens GL here and that this test sees it.
    {
        support::ChildProcess program({TAVIMOR_PROGRAM},
                                      {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}, {"WEBKIT_WEB_RENDER_DEVICE_FILE", ""}});
        ASSERT_TRUE(program.started()) << program.error();
        EXPECT_FALSE(glDriversOnceAWebProcessRuns(program).empty())
            << "the engine opened no GL here (or the map cannot be read); this test shows nothing";
        EXPECT_TRUE(program.terminate());
    }
    // Then the program started without either switch, as a desktop starts it.
    support::ChildProcess program({TAVIMOR_PROGRAM},
                                  {{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}, {"WEBKIT_WEB_RENDER_DEVICE_FILE", ""}});
    ASSERT_TRUE(program.started()) << program.error();
    EXPECT_EQ(glDriversOnceAWebProcessRuns(program), std::vector<std::string>{});
    EXPECT_TRUE(program.terminate());
}

}  // namespace
