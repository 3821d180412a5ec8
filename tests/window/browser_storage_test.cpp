// What pages store survives a restart of the program: cookies, local storage and IndexedDB are
// written by one process and read by the next, both using the same folders.

#include "browser/process_setup.h"
#include "support/browser_harness.h"
#include "support/child_process.h"
#include "support/loop.h"
#include "support/process_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace browser = tavimor::browser;
namespace support = tavimor::testing;
using devserver::Request;
using devserver::Response;

namespace {

const char* writePage = R"(<!doctype html><meta charset="utf-8"><script src="/kept.js"></script><script>
function report(q) { return fetch('/report?' + q, {cache: 'no-store'}); }
document.cookie = 'kept=cookie; max-age=86400; secure; samesite=strict';
localStorage.setItem('kept', 'local');
const open = indexedDB.open('kept', 1);
open.onupgradeneeded = () => open.result.createObjectStore('values');
open.onsuccess = () => {
  const tx = open.result.transaction('values', 'readwrite');
  tx.objectStore('values').put('indexed', 'kept');
  tx.oncomplete = async () => { await report('written=1'); location.href = '/done'; };
};
</script>)";

const char* readPage = R"(<!doctype html><meta charset="utf-8"><script>
function report(q) { return fetch('/report?' + q, {cache: 'no-store'}); }
const cookie = (document.cookie.match(/kept=([^;]*)/) || [, 'missing'])[1];
const local = localStorage.getItem('kept') || 'missing';
const open = indexedDB.open('kept', 1);
open.onupgradeneeded = () => open.result.createObjectStore('values');
open.onsuccess = () => {
  const get = open.result.transaction('values').objectStore('values').get('kept');
  get.onsuccess = async () => {
    await report(new URLSearchParams({cookie, local, indexed: get.result || 'missing'}).toString());
    location.href = '/done';
  };
};
</script>)";

// One run of the program: a browser with the given folders loads the page and ends once the
// page has moved on to /done. Runs only in a child process started by the test below.
TEST(BrowserStorageChild, DISABLED_RunOnce)
{
    const char* url = std::getenv("TAVIMOR_STORAGE_URL");
    const char* folder = std::getenv("TAVIMOR_STORAGE_FOLDER");
    ASSERT_TRUE(url && folder);
    // As the program's main() does first.
    browser::prepareProcess();
    support::BrowserHarness harness;
    ASSERT_TRUE(harness.start({}, support::trustingTestServer(folder)));
    ASSERT_TRUE(harness.loadAndWait(url));
    ASSERT_TRUE(harness.waitForCompletions(2));
}

class BrowserStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.server.route("/write", [](const Request&) { return Response::html(writePage); });
        harness.server.route("/read", [](const Request&) { return Response::html(readPage); });
        harness.server.route("/done", [](const Request&) { return Response::html("done"); });
        harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
        // Kept in the engine's cache.
        harness.server.route("/kept.js", [](const Request&) {
            return Response{200, "text/javascript", "window.kept = 1;", {{"Cache-Control", "max-age=86400"}}};
        });
    }

    // Runs the program once in a child process, against this process's server; its standard
    // error goes to `errorOutput` when one is named.
    int runChild(const std::string& path, const std::string& errorOutput = {})
    {
        auto child = support::ChildProcess::self("BrowserStorageChild.DISABLED_RunOnce",
                                                 {{"TAVIMOR_STORAGE_URL", harness.server.url(path)},
                                                  {"TAVIMOR_STORAGE_FOLDER", storage.path().string()}},
                                                 errorOutput);
        EXPECT_TRUE(child->started()) << child->error();
        return child->succeeds() ? 0 : 1;
    }

    // The engine's network process goes on for a moment after the program has exited: it finishes
    // writing what the page stored and removes its databases' journals. What is in the folders is
    // final once no process holds a file in them.
    bool waitUntilNothingIsOpenInTheFolders()
    {
        return support::runLoopPollingUntil(
            [this] { return support::processesWithFilesIn(storage.path()).empty(); }, std::chrono::seconds(30));
    }

    support::EngineDataDirectory storage{"tavimor-storage"};
    support::BrowserHarness harness;
};

TEST_F(BrowserStorageTest, CookiesLocalStorageAndIndexedDbSurviveARestart)
{
    ASSERT_EQ(runChild("/write"), 0);
    ASSERT_EQ(harness.server.lastQuery("/report").count("written"), 1u);
    ASSERT_EQ(runChild("/read"), 0);
    const auto found = harness.server.lastQuery("/report");
    EXPECT_EQ(found.at("cookie"), "cookie");
    EXPECT_EQ(found.at("local"), "local");
    EXPECT_EQ(found.at("indexed"), "indexed");
    EXPECT_TRUE(std::filesystem::exists(storage / "data" / "cookies.sqlite"));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

void makeWithMode(const fs::path& path, fs::perms mode, bool folder)
{
    if (folder)
        fs::create_directories(path);
    else
        std::ofstream(path) << "from an earlier run";
    fs::permissions(path, mode);
}

fs::perms modeOf(const fs::path& path)
{
    return fs::symlink_status(path).permissions();
}

constexpr fs::perms kOthers = fs::perms::group_all | fs::perms::others_all;

TEST_F(BrowserStorageTest, WhatTheEngineWritesIsPrivateEvenInFoldersThatWereOpen)
{
    // The folders as another tool or a backup leaves them: open to everyone, holding an earlier
    // run's files; next to them a file of the user's that is none of the program's business,
    // reachable through a link inside.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read;
    makeWithMode(storage / "data", open, true);
    makeWithMode(storage / "cache", open, true);
    makeWithMode(storage / "data" / "earlier", open, true);
    makeWithMode(storage / "data" / "earlier" / "notes.txt", readable, false);
    makeWithMode(storage / "outside.txt", readable, false);
    fs::create_symlink(storage / "outside.txt", storage / "data" / "outside-link");

    ASSERT_EQ(runChild("/write"), 0);
    ASSERT_EQ(harness.server.lastQuery("/report").count("written"), 1u);
    ASSERT_EQ(harness.server.requestCount("/kept.js"), 1u);
    ASSERT_TRUE(waitUntilNothingIsOpenInTheFolders())
        << "still open: " << ::testing::PrintToString(support::processesWithFilesIn(storage.path()));

    std::vector<std::string> exposed;
    std::set<std::string> kinds;
    std::size_t files = 0;
    for (const char* folder : {"data", "cache"}) {
        EXPECT_EQ(modeOf(storage / folder), fs::perms::owner_all) << folder;
        for (const auto& entry : fs::recursive_directory_iterator(storage / folder)) {
            if (entry.is_symlink())
                continue;
            const auto relative = fs::relative(entry.path(), storage.path()).string();
            if ((modeOf(entry.path()) & kOthers) != fs::perms::none)
                exposed.push_back(relative);
            if (entry.is_regular_file())
                ++files;
            for (const char* kind : {"cookies.sqlite", "LocalStorage", "IndexedDB", "WebKitCache"})
                if (relative.find(kind) != std::string::npos)
                    kinds.insert(kind);
        }
    }
    EXPECT_TRUE(exposed.empty()) << "open to other users: " << ::testing::PrintToString(exposed);
    // The check looked at what the engine really wrote: every kind of store is there.
    EXPECT_EQ(kinds, (std::set<std::string>{"cookies.sqlite", "LocalStorage", "IndexedDB", "WebKitCache"}))
        << files << " files";
    EXPECT_EQ(modeOf(storage / "outside.txt"), readable) << "a file outside the folders was changed";
}

TEST_F(BrowserStorageTest, AFolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const uid_t nobody = 65534;
    fs::create_directories(storage / "data");
    ASSERT_EQ(chown((storage / "data").c_str(), nobody, nobody), 0);
    fs::permissions(storage / "data", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);

    auto controller = browser::createBrowserController(support::trustingTestServer(storage.path()));
    auto initialised = support::waitFor(controller->initialize());
    ASSERT_TRUE(initialised.done);
    ASSERT_TRUE(initialised.error) << "the browser started on another user's folder";
    EXPECT_FALSE(controller->isInitialized());
    EXPECT_THAT(initialised.errorText(), ::testing::HasSubstr("belongs to another user"));
    // Left as it was, and nothing written into it.
    struct stat status {};
    ASSERT_EQ(stat((storage / "data").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    EXPECT_TRUE(fs::is_empty(storage / "data"));
}

TEST_F(BrowserStorageTest, ACookieDatabaseThatIsNotADatabaseIsMovedAsideAndANewOneKeepsTheCookies)
{
    const std::string damaged = "this was a cookie database until something wrote over it\n";
    fs::create_directories(storage / "data");
    std::ofstream(storage / "data" / "cookies.sqlite") << damaged;
    std::ofstream(storage / "data" / "cookies.sqlite-journal") << "a journal of the damaged file";
    const fs::path errors = storage / "stderr.txt";

    ASSERT_EQ(runChild("/write", errors.string()), 0);
    const std::string said = support::readFile(errors.string());
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(storage / "data"))
        if (entry.path().filename().string().starts_with("cookies.sqlite.damaged-"))
            aside.push_back(entry.path().filename().string());
    ASSERT_EQ(aside.size(), 2u) << said;  // the file and its journal
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(support::readFile((storage / "data" / aside[0]).string()), damaged);
    EXPECT_EQ(aside[1], aside[0] + "-journal");
    // Named with the date.
    GDateTime* now = g_date_time_new_now_local();
    gchar* today = g_date_time_format(now, "%Y-%m-%d");
    EXPECT_TRUE(aside[0].starts_with(std::string("cookies.sqlite.damaged-") + today)) << aside[0];
    g_free(today);
    g_date_time_unref(now);
    // One line about it on standard error.
    std::size_t lines = 0;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);)
        if (line.find("cookie database") != std::string::npos) {
            ++lines;
            EXPECT_NE(line.find(aside[0]), std::string::npos) << line;
        }
    EXPECT_EQ(lines, 1u) << said;

    // The new database keeps the cookie for the next run.
    EXPECT_EQ(support::readFile((storage / "data" / "cookies.sqlite").string()).substr(0, 15), "SQLite format 3");
    ASSERT_EQ(runChild("/read"), 0);
    EXPECT_EQ(harness.server.lastQuery("/report").at("cookie"), "cookie");
}

}  // namespace
