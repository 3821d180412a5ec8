/*
 * Listens to load-changed until the first finished load, then posts setUp on a zero-delay timer.
 * posted_ keeps a later finished load from starting the timer again before setUp disconnects the
 * handler. setUp turns spell-checking on for the view's context and sets its languages, falling
 * back to en_US. ready_ becomes true only after that.
 */
#include "browser/webkit/spell_checking.h"

#include "browser/webkit/user_languages.h"

#include <chrono>
#include <string>
#include <vector>

namespace tavimor::browser::webkit {

SpellCheckingAfterFirstLoad::SpellCheckingAfterFirstLoad(WebKitWebView* view)
    : context_(tk::GRef<WebKitWebContext>::retain(webkit_web_view_get_context(view)))
{
    const gulong handler = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            static_cast<SpellCheckingAfterFirstLoad*>(self)->onLoadChanged(event);
        }),
        this);
    loadChanged_ = tk::ScopedSignal(view, handler);
}

void SpellCheckingAfterFirstLoad::onLoadChanged(WebKitLoadEvent event)
{
    if (event != WEBKIT_LOAD_FINISHED || posted_)
        return;
    posted_ = true;
    setUpTimer_.start(std::chrono::milliseconds(0), [this] { setUp(); });
}

void SpellCheckingAfterFirstLoad::setUp()
{
    loadChanged_.disconnect();
    WebKitWebContext* context = context_.get();
    const auto setLanguages = [context](const std::vector<std::string>& languages) {
        std::vector<const char*> names;
        for (const auto& language : languages)
            names.push_back(language.c_str());
        // The engine takes a null-terminated array; the names point into `languages`, which lives
        // until this call returns.
        names.push_back(nullptr);
        webkit_web_context_set_spell_checking_languages(context, names.data());
    };
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    setLanguages(spellingLanguagesFrom(userLocaleNames()));
    // Read back after setting: the engine keeps only the languages it found a dictionary for, so
    // an empty or missing list means none of the locale's matched.
    const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
    if (!loaded || !*loaded)
        setLanguages({"en_US"});
    ready_ = true;
}

}  // namespace tavimor::browser::webkit
