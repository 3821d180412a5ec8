#include "browser/desktop_handoff.h"

#include "browser/link_policy.h"
#include "toolkit/program_environment.h"

#include <gio/gio.h>

namespace tavimor::browser {

namespace {

struct Launch {
    std::string whatForLog;
    tk::GRef<GAppLaunchContext> context;
    tk::Completer<bool> done;
};

tk::Pending<bool> launchDefault(const std::string& uri, const std::string& whatForLog)
{
    // The other program starts with the environment the user's session gave this one, without the
    // renderer switches this program set for itself (GIO applies the context's variables to the
    // program it starts; one activated over D-Bus gets the session's environment anyway).
    auto* launch = new Launch{whatForLog, tk::launchContextAsFound(), {}};
    auto result = launch->done.pending();
    // The callback only reports the outcome; the launch holds nothing of ours but its context.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), launch->context.get(), nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            auto* launch = static_cast<Launch*>(data);
            GError* error = nullptr;
            const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
            if (!launched)
                g_warning("no program of the desktop opened %s: %s", launch->whatForLog.c_str(),
                          error ? error->message : "");
            g_clear_error(&error);
            launch->done.complete(launched);
            delete launch;
        },
        launch);
    return result;
}

std::string fileUri(const std::filesystem::path& file)
{
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

}  // namespace

tk::Pending<bool> openInDesktop(const std::string& address)
{
    return launchDefault(address, redactedAddress(address));
}

std::string desktopProgramFor(const std::string& address)
{
    const std::string scheme = addressScheme(address);
    if (scheme.empty())
        return {};
    GAppInfo* program = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!program)
        return {};
    const char* name = g_app_info_get_display_name(program);
    std::string result = name && *name ? name : g_app_info_get_name(program);
    g_object_unref(program);
    return result;
}

tk::Pending<bool> openFileInDesktop(const std::filesystem::path& file)
{
    // File names are the user's own; the log says only that a download did not open.
    return launchDefault(fileUri(file), "a saved download");
}

tk::Pending<bool> showFileInFolder(const std::filesystem::path& file)
{
    struct Request {
        std::string file;
        std::string folder;
        tk::Completer<bool> done;
        // The folder in its default program, and its outcome for ours.
        void openFolder()
        {
            launchDefault(folder, "the folder of a saved download").onSettled([done = done](tk::Pending<bool>& opened) {
                done.complete(opened.take());
            });
        }
    };
    auto* request = new Request{fileUri(file), fileUri(file.parent_path()), {}};
    auto result = request->done.pending();
    // Without a file manager on the session bus (or without a bus) the folder opens in whatever
    // the desktop opens folders with.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr,
              +[](GObject*, GAsyncResult* result, gpointer data) {
                  auto* request = static_cast<Request*>(data);
                  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
                  if (!bus) {
                      request->openFolder();
                      delete request;
                      return;
                  }
                  GVariantBuilder uris;
                  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
                  g_variant_builder_add(&uris, "s", request->file.c_str());
                  g_dbus_connection_call(
                      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                      +[](GObject* source, GAsyncResult* result, gpointer data) {
                          auto* request = static_cast<Request*>(data);
                          if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
                              g_variant_unref(reply);
                              request->done.complete(true);
                          } else {
                              request->openFolder();
                          }
                          delete request;
                      },
                      request);
                  g_object_unref(bus);
              },
              request);
    return result;
}

}  // namespace tavimor::browser
