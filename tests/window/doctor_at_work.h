#pragma once
// The application at a person's pace: the real window with its real dialogs, a note page on the
// loopback HTTPS server that the doctor types into, and keys that make the page print, read the
// clipboard or work hard for a while. For the suites that leave dialogs open for half a minute and
// check that the note is still there afterwards.

#include "browser/webkit/testing_access.h"
#include "devserver/https_server.h"
#include "home/my_app.h"
#include "home/permission_dialog.h"
#include "home/unresponsive_dialog.h"
#include "support/browser_harness.h"
#include "support/loop.h"
#include "support/temp_directory.h"
#include "support/widget_search.h"
#include "support/x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>

namespace tavimor::testing {

// The note page. Alt+P prints, Alt+V reads the clipboard, Alt+A shows an alert, Alt+B starts ten seconds of work that
// goes on until the server says /release (a page busy in a loop, answering nothing meanwhile).
// Each tells the server what happened through /report.
inline const char* kNotePage = R"html(<!doctype html><html><head><meta charset="utf-8"><title>Note</title>
<style>html,body{margin:0;height:100%}textarea{position:fixed;inset:0;width:100%;height:100%;font-size:20px}</style>
</head><body><textarea id="note"></textarea>
<script>
const report = query => fetch('/report?' + query, {cache: 'no-store'});
// Synchronous: the page does nothing else until the server has answered.
function ask(address) {
  const request = new XMLHttpRequest();
  request.open('GET', address, false);
  request.send();
  return request.responseText;
}
const released = () => ask('/release') === 'yes';
function busy() {
  ask('/report?busy=1');
  const started = Date.now();
  let asked = started;
  while (Date.now() - started < 10000 || Date.now() - asked < 200 || !released()) {
    if (Date.now() - started >= 10000 && Date.now() - asked >= 200) asked = Date.now();
  }
  report('idle=1');
}
addEventListener('keydown', event => {
  if (!event.altKey) return;
  if (event.key === 'p') { event.preventDefault(); print(); report('printReturned=1'); }
  if (event.key === 'v') {
    event.preventDefault();
    navigator.clipboard.readText().then(text => report('clipboard=' + encodeURIComponent(text)),
                                        error => report('clipboardError=' + error.name));
  }
  if (event.key === 'a') { event.preventDefault(); report('alerting=1').then(() => { alert('Saved'); report('alerted=1'); }); }
  if (event.key === 'b') { event.preventDefault(); setTimeout(busy); }
});
addEventListener('load', () => { document.getElementById('note').focus(); fetch('/loaded', {cache: 'no-store'}); });
</script></body></html>)html";

// Counts GLib's critical messages and warnings from now on, for as long as the process runs.
inline std::atomic<int>& criticalMessages()
{
    static std::atomic<int> count{0};
    static const bool installed = [] {
        g_log_set_writer_func(
            +[](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
                if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
                    ++count;
                return g_log_writer_default(level, fields, n, nullptr);
            },
            nullptr, nullptr);
        return true;
    }();
    (void)installed;
    return count;
}

// The GTK print dialog on screen, if any.
inline GtkPrintUnixDialog* shownPrintDialog()
{
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkPrintUnixDialog* found = nullptr;
    for (guint i = 0; !found && i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (GTK_IS_PRINT_UNIX_DIALOG(window) && gtk_widget_get_mapped(GTK_WIDGET(window)))
            found = GTK_PRINT_UNIX_DIALOG(window);
        g_object_unref(window);
    }
    return found;
}

// The toplevel window with `title` that is on screen, if any.
inline Gtk::Window* shownWindowTitled(const std::string& title)
{
    for (auto* window : Gtk::Window::list_toplevels())
        if (window->get_mapped() && window->get_title().raw() == title)
            return window;
    return nullptr;
}

inline Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& label)
{
    for (auto* button : findAll<Gtk::Button>(root))
        if (button->get_label().raw() == label)
            return button;
    return nullptr;
}

class DoctorAtWork : public ::testing::Test {
protected:
    DoctorAtWork() { criticalMessages(); }

    ~DoctorAtWork() override
    {
        // A window left open by a failed test would take the next test's input.
        if (window && GTK_IS_WIDGET(window->gobj()))
            window->set_visible(false);
        app.reset();
        drainLoop();
    }

    // Starts the application on the note page and types `text` into the note, as the doctor does.
    void startWithNote(const std::string& text)
    {
        server.route("/", [](const devserver::Request&) { return devserver::Response::html(kNotePage); });
        server.route("/loaded", [](const devserver::Request&) { return devserver::Response::text("ok"); });
        server.route("/report", [](const devserver::Request&) { return devserver::Response::text("ok"); });
        server.route("/release", [this](const devserver::Request&) {
            return devserver::Response::text(released ? "yes" : "no");
        });
        server.start(0);
        home::HomePageSetup setup = home::HomePageSetup::forBuild();
        setup.frontendAddress = server.url("/");
        setup.createBrowser = [this] {
            auto options = trustingTestServer(storage.path());
            options.frontendAddress = server.url("/");
            auto created = browser::createBrowserController(options);
            controller = created.get();
            return created;
        };
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        app = home::MyApp::create(std::move(setup), "org.tavimor.DoctorApp.Pace." + name);
        ASSERT_TRUE(app->register_application());
        app->activate();
        window = app->window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(runLoopUntil([&] { return server.received("/loaded") && webView(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(runLoopUntil([&] { return webView()->get_mapped() && webView()->get_height() > 0; }));
        ASSERT_TRUE(focusOnX(*window));
        ASSERT_TRUE(clickAt(*webView()));
        ASSERT_NO_FATAL_FAILURE(type(text));
        ASSERT_TRUE(runLoopUntil([&] { return note() == text; }, std::chrono::seconds(20)))
            << "the note holds \"" << note() << "\"";
        criticalsBefore = criticalMessages();
    }

    // Types lower-case letters and spaces through the X server.
    void type(const std::string& text)
    {
        std::vector<std::string> keys;
        for (char c : text)
            keys.push_back(c == ' ' ? "space" : std::string(1, c));
        ASSERT_TRUE(focusOnX(*window));
        ASSERT_TRUE(typeKeys(keys));
    }

    void press(const std::string& key)
    {
        ASSERT_TRUE(focusOnX(*window));
        ASSERT_TRUE(typeKeys({key}));
    }

    // What the note holds now ("(no answer)" when the page did not answer within the deadline).
    std::string note(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        std::string value = "(no answer)";
        bool done = false;
        browser::webkit::testing::runScript(*controller, "document.getElementById('note').value", [&](std::string text) {
            value = std::move(text);
            done = true;
        });
        runLoopUntil([&] { return done; }, deadline);
        return value;
    }

    // How many times the page reported `key`.
    std::size_t reports(const std::string& key)
    {
        return static_cast<std::size_t>(std::count_if(server.requests().begin(), server.requests().end(), [&](const auto& r) {
            return r.path == "/report" && r.query.count(key);
        }));
    }

    // The value the page reported for `key` last (nothing when it has not reported it).
    std::optional<std::string> reported(const std::string& key)
    {
        std::optional<std::string> value;
        for (const auto& request : server.requests())
            if (request.path == "/report" && request.query.count(key))
                value = request.query.at(key);
        return value;
    }

    bool showsThePage() { return browser::webkit::testing::shownPage(*controller) == browser::webkit::ShownPage::page; }

    Gtk::Widget* webView()
    {
        for (auto* widget : findAll<Gtk::Widget>(*window))
            if (std::string(G_OBJECT_TYPE_NAME(widget->gobj())) == "WebKitWebView")
                return widget;
        return nullptr;
    }

    // Waits `time` (a person's pace), failing the test if the page is replaced or asked about
    // meanwhile.
    void doctorTakes(std::chrono::milliseconds time)
    {
        const bool disturbed = runLoopUntil(
            [&] { return !showsThePage() || shownWindowTitled(home::kUnresponsiveQuestion); }, time);
        ASSERT_FALSE(disturbed) << "the page was replaced or asked about while the doctor took their time";
    }

    EngineDataDirectory storage{"tavimor-pace"};
    devserver::HttpsServer server{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    Glib::RefPtr<home::MyApp> app;
    Gtk::Window* window = nullptr;
    browser::BrowserController* controller = nullptr;
    bool released = false;
    int criticalsBefore = 0;
};

}  // namespace tavimor::testing
