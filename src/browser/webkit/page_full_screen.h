#pragma once
// The page's own full screen (an element's requestFullscreen()): whether the page may enter it,
// and telling the program each time it enters or leaves.
//
// A page in full screen covers the whole window, the app bar with the origin it names included,
// and may draw anything there, a bar that looks like ours too. The engine lets a page enter after
// a click in it. Once a page of another origin than the front end's has left full screen, full
// screen stays off for the view until the person clicks in it again (or presses Enter or Space):
// a click made while the page was full screen, on whatever it drew, does not take the person back
// into it, nor does leaving by Escape. The front end's own pages may go full screen again as the
// engine allows.
//
// Full screen is switched off through the view's settings, which the engine applies in the web
// process before anything the page does next: refusing the entry in "enter-fullscreen" instead
// would leave the page's element full screen inside the window, with no way out.

#include "toolkit/event_stream.h"
#include "toolkit/gobject_ref.h"

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavimor::browser::webkit {

class PageFullScreen {
public:
    enum class State {
        open,           // a page may enter, as the engine allows
        fullScreen,     // a page shows an element full screen
        awaitingClick,  // a page of another origin left: full screen is off until a new click
    };
    enum class Event { enter, leaveFrontEnd, leaveOther, click };

    // The state `event` leads to from `state`, or nothing when it changes nothing there.
    static std::optional<State> next(State state, Event event);

    // `frontendOrigin` is the front end's origin; `shownOrigin` gives the origin of the main
    // frame's committed document. Entries and exits go to `changes`.
    PageFullScreen(WebKitWebView* view, std::string frontendOrigin, std::function<std::string()> shownOrigin,
                   tk::EventStream<bool>& changes);
    PageFullScreen(const PageFullScreen&) = delete;
    PageFullScreen& operator=(const PageFullScreen&) = delete;

    State state() const { return state_; }

private:
    void handle(Event event);

    const std::string frontendOrigin_;
    const std::function<std::string()> shownOrigin_;
    tk::EventStream<bool>& changes_;
    WebKitWebView* view_;
    State state_ = State::open;
    std::vector<tk::ScopedSignal> signals_;
};

}  // namespace tavimor::browser::webkit
