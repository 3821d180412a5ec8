// The page's notifications on the desktop: the engine hands them to the session's notification
// service (org.freedesktop.Notifications), and a click there runs the page's onclick and brings
// the window that shows the page to the front. A stand-in service on the test's session bus
// records what it is asked to show and sends the click as a notification server does.

#include "support/browser_harness.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

namespace browser = tavimor::browser;
namespace tk = tavimor::tk;
namespace support = tavimor::testing;
using browser::PermissionDecision;
using browser::PermissionKind;
using devserver::Request;
using devserver::Response;

namespace {

// Introspection data for the object registered in run(). The order of Notify's in-arguments must
// match the format string in call(), which reads the fourth and fifth strings as summary and body
// and the string array as the actions.
const char* const kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// A notification server on the session bus, on a thread and connection of its own: the engine
// talks to it from this process's main loop, which the test keeps running.
class NotificationServiceStandIn {
public:
    // One record per Notify call, appended by call() on the service thread and copied out by
    // shown().
    struct Shown {
        // The value returned to the caller of Notify: the record's position plus one, so the first
        // is 1, the second 2, and never 0.
        guint32 id;
        std::string summary;
        std::string body;
        // True when any even-indexed entry of the actions array, that is any action key, is
        // "default", the key that click() sends.
        bool offersDefaultAction;
    };

    // Blocks until run() sets ready_. run() sets owned_ and error_ before that, so owned() and
    // error() are final once construction returns. run() also sets ready_ when a bus step fails,
    // so a failure is left for the test to report.
    NotificationServiceStandIn()
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        started_.wait(lock, [this] { return ready_; });
    }

    // The loop runs on context_, so the quit is queued to that context and runs on the service
    // thread. run() then closes the connection and frees the loop before join() returns.
    ~NotificationServiceStandIn()
    {
        g_main_context_invoke(context_, +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        thread_.join();
    }

    // Read only after the constructor returns. It is true only when RequestName answered 1.
    bool owned() const { return owned_; }
    // Empty when no bus step failed.
    std::string error() const { return error_; }

    // Returns a copy taken under the mutex, because call() appends to shown_ on the service thread
    // while the test polls from its own.
    std::vector<Shown> shown()
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }

    // What a notification server sends when the user clicks the notification itself.
    void click(guint32 id)
    {
        // A null destination broadcasts the signal. It goes from the service's own connection, so
        // listeners see it sent by the name owner, as a notification server would send it.
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
        // Pushes the signal onto the bus before the test starts waiting for the page's onclick.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    void run()
    {
        // Making context_ the thread default before the object is registered means method calls
        // are dispatched by this thread's loop, not by the main loop the engine and the test run.
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        GError* error = nullptr;
        // A private connection to the session bus is used rather than the shared one, so the
        // engine's Notify calls cross the bus to a separate peer. MESSAGE_BUS_CONNECTION makes
        // GLib register with the bus, which RequestName needs.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address)
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        // address is null when lookup failed; g_free accepts null.
        g_free(address);
        if (connection_) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
            // Static, because the registration keeps a pointer to the vtable for as long as the
            // object stays registered.
            static const GDBusInterfaceVTable vtable = {
                +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                    static_cast<NotificationServiceStandIn*>(self)->call(method, parameters, invocation);
                },
                nullptr, nullptr, {}};
            g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0],
                                              &vtable, this, nullptr, &error);
            // The registration holds its own reference to the interface info, so the node data can
            // be released here.
            g_dbus_node_info_unref(node);
            // 4: DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 in reply: the primary owner.
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
            // A null reply leaves owned_ false, and the error message is kept below.
            if (reply) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                // Any other reply, for example when another process already owns the name, leaves
                // owned_ false, and the test stops at its first assertion.
                owned_ = result == 1;
                g_variant_unref(reply);
            }
        }
        if (error) {
            error_ = error->message;
            g_error_free(error);
        }
        {
            // ready_ is set under the mutex so the constructor's wait cannot miss the
            // notification.
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        started_.notify_all();
        // Serves method calls until the destructor's quit runs on this context.
        g_main_loop_run(loop_);
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    // Runs on the service thread for every method of the registered interface.
    void call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        const std::string name = method;
        if (name == "GetCapabilities") {
            const char* capabilities[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "stand-in", "tavimor tests", "1", "1.2"));
        } else if (name == "Notify") {
            // The &s formats borrow strings owned by parameters. They are copied into std::string
            // before the call returns.
            const gchar *summary = nullptr, *body = nullptr;
            GVariant* actions = nullptr;
            // nullptr skips the arguments the test does not check. @as takes a new reference to
            // the actions array, which is released below.
            g_variant_get(parameters, "(&su&s&s&s@asa{sv}i)", nullptr, nullptr, nullptr, &summary, &body, &actions,
                          nullptr, nullptr);
            bool offersDefault = false;
            // Actions come as key and label pairs. Stepping by two with the i + 1 guard ignores an
            // unpaired last entry; for example ["default", "Activate"] checks only "default".
            for (gsize i = 0; i + 1 < g_variant_n_children(actions); i += 2) {
                const gchar* key = nullptr;
                g_variant_get_child(actions, i, "&s", &key);
                offersDefault = offersDefault || g_str_equal(key, "default");
            }
            g_variant_unref(actions);
            guint32 id = 0;
            {
                std::lock_guard lock(mutex_);
                // The id is taken from the count under the same lock as the append, so two calls
                // never get the same id.
                id = static_cast<guint32>(shown_.size() + 1);
                shown_.push_back({id, summary, body, offersDefault});
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else {
            // CloseNotification has no out-arguments, and a null value returns an empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable started_;
    bool ready_ = false;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::atomic<bool> owned_{false};
    std::string error_;
    std::vector<Shown> shown_;
};

// The stacking order of the display's top-level windows, bottom first, as the X server keeps it.
std::vector<unsigned long> stackingOrder()
{
    std::string out;
    std::vector<unsigned long> order;
    // When xwininfo cannot run, the order is empty, and above() then answers false.
    if (!support::runCommand({"xwininfo", "-root", "-children"}, &out))
        return order;
    // xwininfo lists the children top first: "     0x200007 "name": ...".
    std::istringstream lines(out);
    // Only lines whose first word starts with 0x name a window. Inserting each at the front turns
    // xwininfo's top-first list into bottom-first; for example, 0xA then 0xB gives [0xB, 0xA],
    // with 0xA on top.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (words >> first && first.rfind("0x", 0) == 0)
            order.insert(order.begin(), std::stoul(first, nullptr, 16));
    }
    return order;
}

// Whether `upper` is above `lower` on the display.
bool above(Gtk::Window& upper, Gtk::Window& lower)
{
    // Runs xwininfo on each call, so polling above() in runLoopUntil sees the stacking change.
    const auto order = stackingOrder();
    const auto top = std::find(order.begin(), order.end(), support::xidOf(upper));
    const auto bottom = std::find(order.begin(), order.end(), support::xidOf(lower));
    // A window later in the bottom-first list is higher. A window missing from the list counts as
    // not above.
    return top != order.end() && bottom != order.end() && top > bottom;
}

TEST(BrowserNotificationTest, ClickOnNotificationRunsOnclickAndBringsTheWindowToTheFront)
{
    // The service must own the name before the browser starts, so the engine's notifications reach
    // it.
    NotificationServiceStandIn service;
    ASSERT_TRUE(service.owned()) << "the stand-in did not get the notification service's name: " << service.error();

    support::BrowserHarness harness;
    harness.server.route("/", [](const Request&) {
        return Response::html(support::buttonPage(R"(
            const permission = await Notification.requestPermission();
            if (permission !== 'granted') { report('permission=' + permission); return; }
            const notification = new Notification('Ward round', {body: 'Bed 4 is waiting'});
            notification.onclick = () => report('clicked=1');)"));
    });
    harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
    // Allows notifications only, so the page's requestPermission resolves to 'granted'.
    ASSERT_TRUE(harness.start([](const std::string&, PermissionKind kind, bool) {
        return tk::Pending<PermissionDecision>::ready(kind == PermissionKind::notifications ? PermissionDecision::allow
                                                                                           : PermissionDecision::deny);
    }));
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    // The first report means the page has loaded, so the press that follows reaches its script.
    ASSERT_TRUE(harness.waitForRequest("/report"));
    ASSERT_TRUE(harness.clickPage());
    // The message reads the key of the page's latest report, which is permission=... when the
    // request was refused.
    ASSERT_TRUE(support::runLoopUntil([&] { return !service.shown().empty(); }))
        << "nothing reached the notification service; the page reported "
        << harness.server.lastQuery("/report").begin()->first;
    // Copied, so later polls of the service do not invalidate it.
    const auto shown = service.shown().front();
    EXPECT_EQ(shown.summary, "Ward round");
    EXPECT_EQ(shown.body, "Bed 4 is waiting");
    // click() sends the "default" action, so the notification must offer it for the page's onclick
    // to apply.
    EXPECT_TRUE(shown.offersDefaultAction);

    // Another window covers the browser's and has the focus, as when the user works elsewhere.
    support::TestWindow other(900, 700);
    // Shown after the notification exists, so the new window covers the browser and holds the
    // focus.
    Gtk::Label cover("another program");
    ASSERT_TRUE(other.show(cover));
    // Without this starting state, the final check could pass without the click raising anything.
    ASSERT_TRUE(support::runLoopUntil([&] { return other.is_active() && above(other, harness.window); }));
    ASSERT_FALSE(harness.window.is_active());

    // Uses the id that Notify returned, which is how the engine matches the signal to the page's
    // notification.
    service.click(shown.id);
    ASSERT_TRUE(support::runLoopUntil([&] { return harness.server.lastQuery("/report").count("clicked") > 0; }))
        << "the page's onclick did not run";
    // The window is raised. Whether it also takes the keyboard focus is the desktop's decision:
    // the click happened in the notification server, not in this program, and a bare X server
    // keeps the focus where the latest user event put it.
    EXPECT_TRUE(support::runLoopUntil([&] { return above(harness.window, other); }))
        << "the browser's window stayed behind";
}

}  // namespace
