#pragma once
// Asking the page a yes-or-no question with a script of ours.

#include "toolkit/pending.h"

#include <webkit/webkit.h>

#include <optional>
#include <string_view>

namespace tavimor::browser::webkit {

// A script run in the main frame, in a script world of ours: the page's own scripts cannot see it
// or change what it calls.
struct PageScript {
    // An expression; with `arguments`, the body of an async function that gets them as its
    // parameters (what it returns, or the promise it returns settles to, is the answer).
    std::string_view source;
    const char* world;
    // A GVariant dictionary, or null.
    GVariant* arguments = nullptr;
    GCancellable* cancellable = nullptr;
};

// What the script answered: true or false, or nothing when it gave no boolean (it threw, the page
// could not run it, the call was cancelled). Each caller decides what no answer means. Completes
// once the engine has answered, which it does not while the page does not respond.
tk::Pending<std::optional<bool>> scriptAnswer(WebKitWebView* view, const PageScript& script);

}  // namespace tavimor::browser::webkit
