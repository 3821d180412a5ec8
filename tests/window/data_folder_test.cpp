// The folder where the engine keeps what the front end stores, as a broken or shared machine leaves
// it: held by the program in another session of the same user (each session with a bus of its own),
// on a full disk, read-only. The program then says so in its page, never loads the front end
// (where the doctor's work would not be kept), and touches nothing.

#include "browser/process_setup.h"
#include "browser/webkit/testing_access.h"
#include "home/my_app.h"
#include "support/browser_harness.h"
#include "support/child_process.h"
#include "support/loop.h"
#include "support/process_tree.h"
#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>

namespace browser = tavimor::browser;
namespace backend = tavimor::browser::webkit::testing;
namespace home = tavimor::home;
namespace support = tavimor::testing;
namespace fs = std::filesystem;
using backend::ShownPage;
using devserver::Request;
using devserver::Response;
using namespace std::chrono_literals;

namespace {

// The front end: keeps a note in local storage and reports the note an earlier run left.
const char* kNotePage = R"(<!doctype html><meta charset="utf-8"><title>Notes</title><script>
const before = localStorage.getItem('note') || 'none';
localStorage.setItem('note', 'kept by ' + location.search.slice(1));
fetch('/report?before=' + encodeURIComponent(before), {cache: 'no-store'});
</script>)";

// What the page's heading says, once the page has one (a page that has committed may not have
// been parsed yet).
std::string headingOf(browser::BrowserController& controller)
{
    auto heading = std::make_shared<std::string>();
    support::runLoopPollingUntil(
        [&] {
            auto answered = std::make_shared<bool>(false);
            backend::runScript(controller, "document.getElementById('heading')?.textContent ?? ''",
                               [heading, answered](std::string text) {
                                   *heading = std::move(text);
                                   *answered = true;
                               });
            support::runLoopUntil([&] { return *answered; }, 10s);
            return *answered && !heading->empty() && !heading->starts_with("error");
        },
        30s, 250ms);
    return *heading;
}

// The program as a session of the doctor's starts it: the application with its window and page,
// the front end at TAVIMOR_NOTE_ADDRESS, its folders in TAVIMOR_NOTE_FOLDER. With
// TAVIMOR_NOTE_REFUSED it expects the page saying the service is open in another session, and ends;
// otherwise it runs until it is ended. Runs only in a child process started by the tests below.
TEST(DataFolderChild, DISABLED_RunTheProgram)
{
    const char* address = std::getenv("TAVIMOR_NOTE_ADDRESS");
    const char* folder = std::getenv("TAVIMOR_NOTE_FOLDER");
    ASSERT_TRUE(address && folder);
    const bool refused = std::getenv("TAVIMOR_NOTE_REFUSED") != nullptr;
    browser::prepareProcess();
    browser::BrowserController* controller = nullptr;
    home::HomePageSetup setup = home::HomePageSetup::forBuild();
    setup.frontendAddress = address;
    setup.createBrowser = [&] {
        auto options = support::trustingTestServer(folder);
        options.frontendAddress = address;
        auto created = browser::createBrowserController(options);
        controller = created.get();
        return created;
    };
    // The same application id in every session: on one bus a second start would only show the
    // first one's window.
    auto app = home::MyApp::create(std::move(setup), "org.tavimor.DoctorApp.DataFolder");
    ASSERT_TRUE(app->register_application());
    ASSERT_FALSE(app->is_remote()) << "the session bus is shared with another instance";
    app->activate();
    if (!refused) {
        support::runLoopUntil([] { return false; }, 300s);
        return;
    }
    ASSERT_TRUE(support::runLoopUntil(
        [&] { return controller && backend::shownPage(*controller) == ShownPage::openElsewherePage; }, 60s));
    EXPECT_EQ(headingOf(*controller), "The service is open in another session");
    support::captureScreen(*app->window(), "data-folder-open-in-another-session");
    app->window()->set_visible(false);
}

// Every entry below a folder with what changes when it is written: its kind, size, mode and times.
using Entry = std::tuple<fs::file_type, std::uintmax_t, unsigned, long, long, long, long>;
std::map<std::string, Entry> stateOf(const fs::path& folder)
{
    std::map<std::string, Entry> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) != 0)
            continue;
        entries[fs::relative(entry.path(), folder).string()] =
            Entry{entry.symlink_status().type(), static_cast<std::uintmax_t>(status.st_size), status.st_mode,
                  status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    }
    return entries;
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.route("/", [](const Request&) { return Response::html(kNotePage); });
        server.route("/report", [](const Request&) { return Response::text("ok"); });
        server.start(0);
    }

    // The program in a session of its own: a session bus of its own, on the same display.
    class Session {
    public:
        Session(const std::string& address, const fs::path& folder, bool refused)
        {
            gchar* self = g_file_read_link("/proc/self/exe", nullptr);
            gchar* bus = g_find_program_in_path("dbus-run-session");
            std::vector<std::string> argv{bus ? bus : "dbus-run-session", "--", self ? self : "",
                                          "--gtest_also_run_disabled_tests",
                                          "--gtest_filter=DataFolderChild.DISABLED_RunTheProgram"};
            g_free(bus);
            g_free(self);
            std::map<std::string, std::string> environment{{"TAVIMOR_NOTE_ADDRESS", address},
                                                           {"TAVIMOR_NOTE_FOLDER", folder.string()}};
            if (refused)
                environment["TAVIMOR_NOTE_REFUSED"] = "1";
            process = std::make_unique<support::ChildProcess>(argv, environment);
        }
        // The session ends with its program, and its bus with it.
        ~Session() { end(SIGKILL); }
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        // Ends the session's program with `signal` (as a crash does, for SIGKILL) and waits for the
        // session to end.
        bool end(int signal)
        {
            if (!process->started() || process->exited())
                return true;
            for (pid_t pid : support::descendantsNamed(process->pid(), "data_folder_tes"))
                kill(pid, signal);
            return support::runLoopUntil([&] { return process->exited(); }, 30s);
        }
        // Stops or resumes the session and every process it started.
        void signalAll(int signal)
        {
            for (pid_t pid : everyProcess())
                kill(pid, signal);
        }
        // Stops the session and waits until every process of it has stopped, so that nothing of
        // it writes any more.
        bool stopAll()
        {
            signalAll(SIGSTOP);
            return support::runLoopUntil([&] { return support::allStopped(everyProcess()); }, 30s);
        }

        std::unique_ptr<support::ChildProcess> process;

    private:
        std::vector<pid_t> everyProcess() const
        {
            auto all = support::descendantsNamed(process->pid(), "");
            all.push_back(process->pid());
            return all;
        }
    };

    std::unique_ptr<Session> session(const std::string& run, bool refused = false)
    {
        auto started = std::make_unique<Session>(server.url("/?" + run), storage.path(), refused);
        EXPECT_TRUE(started->process->started()) << started->process->error();
        return started;
    }

    devserver::HttpsServer server{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    support::ScopedTempDirectory storage{"tavimor-data-folder"};
};

TEST_F(DataFolderTest, ASecondSessionOfTheUserSaysTheServiceIsOpenElsewhereAndTouchesNothing)
{
    auto first = session("first");
    ASSERT_TRUE(support::runLoopUntil([&] { return server.received("/report") || first->process->exited(); }, 60s));
    ASSERT_EQ(server.lastQuery("/report").at("before"), "none");

    // Nothing of the first session's changes the folders while the second one runs: whatever
    // changes, the second one changed.
    ASSERT_TRUE(first->stopAll()) << "the first session did not stop";
    const auto before = stateOf(storage.path());
    auto second = session("second", true);
    const bool secondSaidSo = second->process->succeeds(120s);
    const auto after = stateOf(storage.path());
    first->signalAll(SIGCONT);
    EXPECT_TRUE(secondSaidSo) << "the second session did not show why it did not open the service";
    EXPECT_EQ(server.requestCount("/"), 1u) << "the second session loaded the front end";
    EXPECT_EQ(after, before) << "the second session changed the folders";

    // The first session's program ends as a crash ends it: its lock goes with it, and the next
    // session opens the service.
    ASSERT_TRUE(first->end(SIGKILL));
    auto third = session("third");
    EXPECT_TRUE(support::runLoopUntil([&] { return server.requestCount("/report") == 2 || third->process->exited(); },
                                      60s))
        << "the service did not open after the first session had ended";
    EXPECT_TRUE(third->end(SIGTERM));
}

// A small file system of its own for the program's folders (mounting needs root), gone with the test.
class ScopedTmpfs {
public:
    ScopedTmpfs(const fs::path& where, const std::string& options) : path_(where)
    {
        fs::create_directories(where);
        mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~ScopedTmpfs()
    {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

enum class Fault { diskFull, readOnly };

struct FaultCase {
    const char* name;
    Fault fault;
    ShownPage page;
    const char* heading;
};

class UnusableFolderTest : public ::testing::TestWithParam<FaultCase> {
protected:
    support::BrowserHarness harness;
    support::ScopedTempDirectory mountPoint{"tavimor-small-disk"};
};

TEST_P(UnusableFolderTest, ThePageSaysWhyAndTheFrontEndIsNeverLoaded)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a file system of the test's own needs root";
    const FaultCase& fault = GetParam();
    ScopedTmpfs disk(mountPoint.path(), "size=2m,mode=0700");
    ASSERT_TRUE(disk.mounted()) << g_strerror(errno);
    // The folders of earlier runs, with what the front end stored then.
    const fs::path storage = mountPoint.path();
    for (const char* folder : {"data", "cache"}) {
        fs::create_directories(storage / folder);
        fs::permissions(storage / folder, fs::perms::owner_all);
    }
    std::ofstream(storage / "data" / "earlier.sqlite") << "what the front end stored before";
    if (fault.fault == Fault::diskFull) {
        std::ofstream filler(storage / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    } else {
        ASSERT_EQ(mount(nullptr, storage.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << g_strerror(errno);
    }
    const auto before = stateOf(storage);
    harness.server.route("/", [](const Request&) { return Response::html(kNotePage); });

    auto options = support::trustingTestServer(storage);
    options.frontendAddress = harness.server.url("/");
    ASSERT_TRUE(harness.start({}, options)) << "the browser did not start";
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    EXPECT_EQ(backend::shownPage(*harness.controller), fault.page);
    EXPECT_EQ(headingOf(*harness.controller), fault.heading);
    support::captureScreen(harness.window, std::string("data-folder-") + fault.name);
    EXPECT_FALSE(harness.server.received("/")) << "the front end was loaded where nothing it stores is kept";
    EXPECT_EQ(stateOf(storage), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnusableFolderTest,
    ::testing::Values(FaultCase{"disk-full", Fault::diskFull, ShownPage::diskFullPage, "The computer's disk is full"},
                      FaultCase{"read-only", Fault::readOnly, ShownPage::folderNotWritablePage,
                                "The program's folder cannot be written"}),
    [](const auto& info) { return std::string(info.param.fault == Fault::diskFull ? "diskFull" : "readOnly"); });

}  // namespace
