#pragma once
// Spell-checking in the page's text fields, set up once the view's first page has loaded.

#include "toolkit/gobject_ref.h"
#include "toolkit/scoped_timer.h"

#include <webkit/webkit.h>

namespace tavimor::browser::webkit {

// Setting up spell-checking makes enchant load its providers and parse the dictionaries: 100 ms on
// a quiet 2-core machine, 300 to 400 ms on a busy one, and about 10 MiB, all on the main thread. Done
// before the first page was asked for, that delayed the first request by as much; no page needs
// it before then. So it waits until the view's first main-frame load has finished (an error page
// finishing counts too) and runs on the next loop turn, after the page's own handling of that
// load, so before any key the user presses in the page reaches it. It is done once: the engine's
// spell-checking is the context's, shared by every view of the process (pop-ups included).
// Spelling is checked in the locale's languages that have a dictionary (the engine loads those it
// finds and reports which), in US English when none has one.
class SpellCheckingAfterFirstLoad final {
public:
    explicit SpellCheckingAfterFirstLoad(WebKitWebView* view);
    SpellCheckingAfterFirstLoad(const SpellCheckingAfterFirstLoad&) = delete;
    SpellCheckingAfterFirstLoad& operator=(const SpellCheckingAfterFirstLoad&) = delete;

    // Whether spell-checking has been set up.
    bool ready() const { return ready_; }

private:
    void onLoadChanged(WebKitLoadEvent event);
    void setUp();

    tk::GRef<WebKitWebContext> context_;
    tk::ScopedSignal loadChanged_;
    tk::ScopedTimer setUpTimer_;
    bool posted_ = false;
    bool ready_ = false;
};

}  // namespace tavimor::browser::webkit
