/* The benchmark's floor: the least a GTK 4 program needs to show one page in WebKitGTK. One
 * window, one web view, a persistent network session (as the program has, so that both do the same
 * work on disk) and one certificate trusted for one host. Anything the program costs above this is
 * the program's own.
 *
 * usage: tavimor-bench-floor URL HOST CERT_PEM WIDTH HEIGHT
 */
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <stdlib.h>

static gboolean on_close(GtkWindow *window, gpointer data)
{
    (void)window;
    *(gboolean *)data = TRUE;
    return FALSE;
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        g_printerr("usage: %s URL HOST CERT_PEM WIDTH HEIGHT\n", argv[0]);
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

    GtkWidget *view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, NULL);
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
