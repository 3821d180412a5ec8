#include "browser/desktop_handoff.h"

#include "browser/link_policy.h"

#include <gio/gio.h>

namespace tavimor::browser {

namespace {

void launchDefault(const std::string& uri, const std::string& whatForLog)
{
    // The callback only reports a failure; the launch holds nothing of ours.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            auto* what = static_cast<std::string*>(data);
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                g_warning("no program of the desktop opened %s: %s", what->c_str(), error ? error->message : "");
                g_clear_error(&error);
            }
            delete what;
        },
        new std::string(whatForLog));
}

std::string fileUri(const std::filesystem::path& file)
{
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

}  // namespace

void openInDesktop(const std::string& address)
{
    launchDefault(address, redactedAddress(address));
}

void openFileInDesktop(const std::filesystem::path& file)
{
    // File names are the user's own; the log says only that a download did not open.
    launchDefault(fileUri(file), "a saved download");
}

void showFileInFolder(const std::filesystem::path& file)
{
    struct Request {
        std::string file;
        std::string folder;
    };
    // Without a file manager on the session bus (or without a bus) the folder opens in whatever
    // the desktop opens folders with.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr,
              +[](GObject*, GAsyncResult* result, gpointer data) {
                  auto* request = static_cast<Request*>(data);
                  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
                  if (!bus) {
                      launchDefault(request->folder, "the folder of a saved download");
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
                          if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr))
                              g_variant_unref(reply);
                          else
                              launchDefault(request->folder, "the folder of a saved download");
                          delete request;
                      },
                      request);
                  g_object_unref(bus);
              },
              new Request{fileUri(file), fileUri(file.parent_path())});
}

}  // namespace tavimor::browser
