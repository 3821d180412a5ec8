// The program's look under a locale that writes numbers with a decimal comma (German here): the
// style sheet parses without a single error, and the app bar and the progress bar keep the
// program's blue. Its own executable, so that the style sheet is first loaded under that locale.

#include "home/app_style.h"
#include "home/home_page.h"
#include "home/my_app.h"
#include "support/fake_browser_controller.h"
#include "support/fake_permission_prompt.h"
#include "support/loop.h"
#include "support/temp_directory.h"
#include "support/test_window.h"
#include "support/widget_search.h"
#include "support/x_input.h"
#include "toolkit/stepped_progress_bar.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/label.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace home = tavimor::home;
using namespace tavimor::testing;

namespace {

// LC_ALL set to German for the test's life. A system without that locale compiled gets it
// compiled into a folder of the test's own, from the C library's locale sources.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() : previous_(std::setlocale(LC_ALL, nullptr))
    {
        if (!std::setlocale(LC_ALL, kName)) {
            const auto compiled = folder_.path() / kName;
            // localedef may end with a warning and still write the locale.
            runCommand({"localedef", "-i", "de_DE", "-f", "UTF-8", compiled.string()});
            if (std::filesystem::exists(compiled)) {
                setenv("LOCPATH", folder_.path().c_str(), 1);
                std::setlocale(LC_ALL, kName);
            }
        }
    }
    ~CommaDecimalLocale()
    {
        std::setlocale(LC_ALL, previous_.c_str());
        unsetenv("LOCPATH");
    }
    // Whether numbers are now written with a decimal comma.
    bool active() const { return std::string(std::localeconv()->decimal_point) == ","; }

private:
    static constexpr const char* kName = "de_DE.UTF-8";
    std::string previous_;
    ScopedTempDirectory folder_{"tavimor-locale"};
};

// The colour of the pixel at (x, y) of `widget` as rendered, as 0xRRGGBB.
unsigned renderedColour(Gtk::Widget& widget, int x, int y)
{
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), widget.get_width(), widget.get_height());
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget.gobj()));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    // Cairo's layout: 32-bit premultiplied ARGB in native byte order; the pixel sampled is opaque.
    gdk_texture_download(texture, pixels.data(), std::size_t(width) * 4);
    const unsigned char* p = &pixels[(std::size_t(y) * width + x) * 4];
    const unsigned colour = (unsigned(p[2]) << 16) | (unsigned(p[1]) << 8) | p[0];
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
    return colour;
}

unsigned styleColour(Gtk::Widget& widget)
{
    GdkRGBA rgba;
    // GTK 4.8's call, as the build pins GTK's API at 4.8.
    gtk_style_context_get_color(gtk_widget_get_style_context(widget.gobj()), &rgba);
    auto byte = [](float value) { return unsigned(value * 255.0f + 0.5f); };
    return (byte(rgba.red) << 16) | (byte(rgba.green) << 8) | byte(rgba.blue);
}

Gtk::Widget* withStyleClass(Gtk::Widget& root, const char* name)
{
    for (auto* widget : findAll<Gtk::Widget>(root))
        if (widget->has_css_class(name))
            return widget;
    return nullptr;
}

constexpr unsigned kBlue = 0x2196F3;
constexpr unsigned kWhite = 0xFFFFFF;

TEST(AppStyle, UnderACommaDecimalLocaleParsesCleanlyAndKeepsItsColours)
{
    CommaDecimalLocale locale;
    ASSERT_TRUE(locale.active()) << "no German locale: install the C library's locales (Debian: locales)";

    // Every error the parser finds in the style sheet fails the test.
    std::vector<std::string> errors;
    GtkCssProvider* provider = gtk_css_provider_new();
    g_signal_connect(provider, "parsing-error",
                     G_CALLBACK(+[](GtkCssProvider*, GtkCssSection* section, GError* error, gpointer log) {
                         char* where = gtk_css_section_to_string(section);
                         static_cast<std::vector<std::string>*>(log)->push_back(std::string(where) + ": " +
                                                                               error->message);
                         g_free(where);
                     }),
                     &errors);
    const std::string sheet(home::appStyleSheet());
    gtk_css_provider_load_from_data(provider, sheet.c_str(), -1);
    g_object_unref(provider);
    EXPECT_TRUE(errors.empty()) << errors.front();

    // The program's presentation, first applied under this locale, on the page in a window.
    home::applyPresentation();
    home::MyHomePage page(home::HomePageSetup{
        .createBrowser = [] { return std::make_unique<FakeBrowserController>(); },
        .createPrompt = [] { return std::make_unique<FakePermissionPrompt>(); },
        .frontendAddress = "https://front.test/",
    });
    TestWindow window{home::kWindowWidth, home::kWindowHeight};
    ASSERT_TRUE(window.show(page));
    auto* appBar = withStyleClass(window, home::style::appBar);
    auto* title = withStyleClass(window, home::style::appBarTitle);
    auto bars = findAll<tavimor::tk::SteppedProgressBar>(window);
    ASSERT_TRUE(appBar && title && bars.size() == 1);
    ASSERT_TRUE(runLoopUntil([&] { return appBar->get_height() == 56 && appBar->get_width() > 0; }));

    // A point of the bar right of its title: the bar's own background.
    EXPECT_EQ(renderedColour(*appBar, appBar->get_width() - 4, appBar->get_height() / 2), kBlue);
    EXPECT_EQ(styleColour(*title), kWhite);
    EXPECT_EQ(styleColour(*bars[0]), kBlue);
    window.unset_child();
}

}  // namespace
