#include "home/app_style.h"

#include "toolkit/gobject_ref.h"

#include <gtk/gtk.h>

#include <string>

namespace tavimor::home {

namespace {

// The primary colour is the standard blue (#2196F3); text on it is white. The app bar lies over
// the top of the body, so its shadow falls on the page below it.
constexpr std::string_view kStyleSheet = R"css(
.app-bar {
  background-color: #2196F3;
  min-height: 56px;
  box-shadow: 0 2px 4px -1px rgba(0, 0, 0, 0.2), 0 4px 5px 0 rgba(0, 0, 0, 0.14), 0 1px 10px 0 rgba(0, 0, 0, 0.12);
}
.app-bar-title {
  color: white;
  font-size: 20px;
  font-weight: 500;
  margin: 0 16px;
}
.app-bar-origin {
  color: white;
  font-size: 15px;
  padding: 2px 8px;
  border-radius: 4px;
  background-color: rgba(0, 0, 0, 0.25);
}
.app-bar-button {
  color: white;
  margin: 0 12px;
}
.app-bar-capture > button {
  background: #D32F2F;
  color: white;
  border: none;
  box-shadow: none;
  border-radius: 16px;
  padding: 2px 12px;
}
.browser-card {
  margin: 4px;
  border-radius: 4px;
}
.browser-card.full-screen {
  margin: 0;
  border-radius: 0;
}
.page-progress {
  min-height: 4px;
  color: #2196F3;
}
.full-screen-hint {
  margin-top: 24px;
  padding: 12px 20px;
  border-radius: 8px;
  background-color: rgba(0, 0, 0, 0.8);
  color: white;
  font-size: 16px;
}
.full-screen-hint-origin {
  font-weight: bold;
}
)css";

}  // namespace

std::string_view appStyleSheet()
{
    return kStyleSheet;
}

void installAppStyle(const Glib::RefPtr<Gdk::Display>& display)
{
    static constexpr const char* installed = "tavimor-app-style";
    if (!display || g_object_get_data(G_OBJECT(display->gobj()), installed))
        return;
    auto provider = tk::GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    const std::string text(kStyleSheet);
    // GTK 4.8's call: the build pins GTK's API at 4.8 (GDK_VERSION_MAX_ALLOWED), so the newer
    // load_from_string of GTK 4.12 is not ours to use, and this one's later deprecation is silent.
    gtk_css_provider_load_from_data(provider.get(), text.c_str(), -1);
    // The display holds the provider from now on.
    gtk_style_context_add_provider_for_display(display->gobj(), GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data(G_OBJECT(display->gobj()), installed, GINT_TO_POINTER(1));
}

}  // namespace tavimor::home
