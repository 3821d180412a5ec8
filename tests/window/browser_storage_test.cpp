// What pages store survives a restart of the program: cookies, local storage and IndexedDB are
// written by one process and read by the next, both using the same folders.

#include "support/browser_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace browser = tavimor::browser;
namespace support = tavimor::testing;
using devserver::Request;
using devserver::Response;

namespace {

const char* writePage = R"(<!doctype html><meta charset="utf-8"><script>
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
    support::BrowserHarness harness;
    ASSERT_TRUE(harness.start({}, support::trustingTestServer(folder)));
    ASSERT_TRUE(harness.loadAndWait(url));
    ASSERT_TRUE(harness.waitForCompletions(2));
}

class BrowserStorageTest : public ::testing::Test {
protected:
    // Runs the program once in a child process, against this process's server.
    int runChild(const std::string& path)
    {
        gchar* self = g_file_read_link("/proc/self/exe", nullptr);
        std::vector<std::string> args{self, "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=BrowserStorageChild.DISABLED_RunOnce"};
        g_free(self);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "TAVIMOR_STORAGE_URL", harness.server.url(path).c_str(), TRUE);
        env = g_environ_setenv(env, "TAVIMOR_STORAGE_FOLDER", storage.path().c_str(), TRUE);
        GPid pid = 0;
        GError* error = nullptr;
        const bool spawned = g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                           &pid, &error);
        g_strfreev(env);
        if (!spawned) {
            ADD_FAILURE() << error->message;
            g_clear_error(&error);
            return -1;
        }
        struct Exit {
            bool done = false;
            int status = 0;
        } exit;
        g_child_watch_add(pid, +[](GPid child, gint status, gpointer data) {
            auto* e = static_cast<Exit*>(data);
            e->done = true;
            e->status = status;
            g_spawn_close_pid(child);
        }, &exit);
        EXPECT_TRUE(support::runLoopUntil([&] { return exit.done; }, std::chrono::seconds(60)));
        return exit.done && g_spawn_check_wait_status(exit.status, nullptr) ? 0 : 1;
    }

    support::ScopedTempDirectory storage{"tavimor-storage"};
    support::BrowserHarness harness;
};

TEST_F(BrowserStorageTest, CookiesLocalStorageAndIndexedDbSurviveARestart)
{
    harness.server.route("/write", [](const Request&) { return Response::html(writePage); });
    harness.server.route("/read", [](const Request&) { return Response::html(readPage); });
    harness.server.route("/done", [](const Request&) { return Response::html("done"); });
    harness.server.route("/report", [](const Request&) { return Response::text("ok"); });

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
