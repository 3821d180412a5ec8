#pragma once
// The program's look, beyond GTK's own theme: one style sheet for the whole display.

#include <gdkmm/display.h>

#include <string_view>

namespace tavimor::home {

// The style classes the page gives its widgets, for the style sheet (and for tests).
namespace style {
inline constexpr const char* appBar = "app-bar";
inline constexpr const char* appBarTitle = "app-bar-title";
inline constexpr const char* appBarOrigin = "app-bar-origin";
inline constexpr const char* appBarButton = "app-bar-button";
// The sign that the page uses the microphone or the camera.
inline constexpr const char* appBarCapture = "app-bar-capture";
inline constexpr const char* browserCard = "browser-card";
// On the browser card while the browser fills the window (full screen): no inset, no corners.
inline constexpr const char* fullScreen = "full-screen";
inline constexpr const char* pageProgress = "page-progress";
// Over a page that has just gone full screen: who shows it, and how to leave.
inline constexpr const char* fullScreenHint = "full-screen-hint";
inline constexpr const char* fullScreenHintOrigin = "full-screen-hint-origin";
}  // namespace style

// The style sheet, as written: plain text with no number formatted at run time, so it reads
// the same under every locale.
std::string_view appStyleSheet();

// Adds the style sheet to `display`, above the theme. Once per display; later calls do nothing.
void installAppStyle(const Glib::RefPtr<Gdk::Display>& display);

}  // namespace tavimor::home
