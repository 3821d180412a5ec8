/* The benchmark's floor: the least a GTK 4 program needs to show one page in WebKitGTK. One
 * window, one web view, a persistent network session (as the program has, so that both do the same
 * work on disk) and one certificate trusted for one host. Anything the program costs above this is
 * the program's own.
 *
 * With --as-program it also has what the program sets up besides: cookies kept in SQLite, media
 * capture and WebRTC on, pages may not open windows by themselves, a transparent page background.
 * That variant tells what those settings cost in the engine alone.
 *
 * usage: tavimor-bench-floor URL HOST CERT_PEM WIDTH HEIGHT [--as-program]
 */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <stdlib.h>
#include <string.h>

static gboolean on_close(GtkWindow *window, gpointer data)
{
    (void)window;
    *(gboolean *)data = TRUE;
    return FALSE;
}

int main(int argc, char **argv)
{
    const gboolean as_program = argc == 7 && strcmp(argv[6], "--as-program") == 0;
    if (argc != 6 && !as_program) {
        g_printerr("usage: %s URL HOST CERT_PEM WIDTH HEIGHT [--as-program]\n", argv[0]);
        return 2;
    }
    gtk_init();

    GError *error = NULL;
    GTlsCertificate *certificate = g_tls_certificate_new_from_file(argv[3], &error);
    if (!certificate) {
        g_printerr("%s: %s\n", argv[3], error->message);
        return 1;
    }
    char *data_dir = g_build_filename(g_get_user_data_dir(), "tavimor-bench-floor", NULL);
    char *cache_dir = g_build_filename(g_get_user_cache_dir(), "tavimor-bench-floor", NULL);
    WebKitNetworkSession *session = webkit_network_session_new(data_dir, cache_dir);
    webkit_network_session_allow_tls_certificate_for_host(session, certificate, argv[2]);

    WebKitSettings *settings = webkit_settings_new();
    if (as_program) {
        char *cookies = g_build_filename(data_dir, "cookies.sqlite", NULL);
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session), cookies,
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_free(cookies);
        webkit_settings_set_enable_media_stream(settings, TRUE);
        webkit_settings_set_enable_webrtc(settings, TRUE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    }
    GtkWidget *view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "settings", settings, NULL);
    if (as_program) {
        const GdkRGBA transparent = {0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &transparent);
    }
    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[4]), atoi(argv[5]));
    gtk_window_set_child(GTK_WINDOW(window), view);
    gboolean closed = FALSE;
    g_signal_connect(window, "close-request", G_CALLBACK(on_close), &closed);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_window_present(GTK_WINDOW(window));

    while (!closed)
        g_main_context_iteration(NULL, TRUE);
    return 0;
}
