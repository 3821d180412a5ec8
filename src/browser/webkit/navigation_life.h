#pragma once
// The life of the view's main-frame navigation: from its start, through the server's certificate
// and the user's client certificate, to its commit and end; and the backend's own pages shown in
// place of one that failed. The engine reports STARTED, COMMITTED and FINISHED for each navigation,
// load-failed for one that failed, and TLS errors; the controller classifies those reports (which
// commit is the engine's error page, which the engine's blank page for a port it refused) and feeds
// them here. The life decides, from one state and one table, what the controller does: tell the
// loading stream, run or stop the watchdog, load one of our pages, load a refused address again.
//
// Whether the web process answers is another matter, with a table of its own (stuck_page_watch.h):
// a page can stop answering in any phase of a navigation, and the two lives do not change each
// other's states.
//
// Engine-free on purpose, so that its table is tested without an engine.

#include "browser/webkit/shown_page.h"
#include "toolkit/transition_table.h"

#include <array>
#include <cstdint>
#include <span>

namespace tavimor::browser::webkit {

class NavigationLife {
public:
    enum class State {
        idle,                // no navigation runs; shown() says what shows
        loading,             // a navigation started; the watchdog waits for the server
        awaitingUser,        // it waits on the user's client certificate or PIN: no watchdog
        certificateRefused,  // the server's certificate is refused: load-failed follows
        certificateRetry,    // the pin vouched for the refused certificate: the refused load
                             // finishes, and the address loads again as the same navigation
        retriedLoading,      // loading again after that; a second refusal is not retried
        awaitingUserAfterRetry,  // the same as awaitingUser, loading again after a retry
        committed,           // the page committed; the rest of it loads
        blankForRefusedPort, // the engine committed its blank page for a port it refuses
        ownPageDue,          // one of our pages was asked for and has not started
        ownPageDueInNavigation,  // the same while a navigation has not finished yet
        ownPageLoading,      // our page's navigation started
        ownPageCommitted,    // our page committed and shows; its navigation finishes
    };
    enum class Event {
        started,                   // STARTED of a main-frame navigation
        committed,                 // COMMITTED of the page asked for
        engineErrorPageCommitted,  // COMMITTED of the engine's own error page
        blankForRefusedPortCommitted,  // COMMITTED of the blank page for a refused port
        finished,                  // FINISHED
        failed,                    // load-failed, with a failure one of our pages says
        certificateRefused,        // the server's certificate is not one the pin vouches for
        certificateTrusted,        // it is
        userAsked,                 // the user is asked for a client certificate or PIN
        userAnswered,              // the last such question is answered
        ownPageAsked,              // one of our pages is to show (no answer, the process ended, ...)
        processEnded,              // the web process is gone, with whatever it was loading
    };
    enum class Action {
        none,
        beginNavigation,         // the loading stream hears `loading`
        replaceNavigation,       // it hears `navigationCompleted` for the one replaced, then `loading`
        endNavigation,           // it hears `navigationCompleted`
        watchServer,             // a retry due goes; the started address is the one to come back to;
                                 // the watchdog starts
        startWatchdog,
        stopWatchdog,
        notePage,                // the page is there: its address is the one to come back to
        loadOwnPage,             // loads the page asked for with the event
        loadAgainTrusted,        // allows the certificate and loads the refused address again
        showBlockedPortPage,     // our page for the refused port, once the engine's has finished
    };
    // What shows once a transition is taken.
    enum class Shows { unchanged, page, engineErrorPage, nothing, ownPage };
    using Actions = std::array<Action, 3>;
    using StateSet = tk::StateSet<State>;
    struct Transition {
        StateSet from;
        Event event;
        State to;
        Shows shows;
        Actions actions;
    };

    template <class... S>
    static constexpr StateSet in(State first, S... rest)
    {
        return StateSet(first, rest...);
    }

    // Every transition there is; an event in a state none lists changes nothing and does nothing.
    static std::span<const Transition> transitions();

    // Moves on `event` and returns what to do, in order. `ownPage` is the page the event shows, for
    // the events that ask for one of ours (failed, ownPageAsked).
    Actions handle(Event event, ShownPage ownPage = ShownPage::nothing);

    State state() const { return state_; }
    ShownPage shown() const { return shown_; }
    // Whether the loading stream has heard `loading` without `navigationCompleted` yet.
    bool navigating() const;
    // Whether one of our pages shows in place of one that failed.
    bool showsOwnPage() const;
    // Whether one of our pages was asked for and has not committed yet.
    bool ownPageUnderway() const;

private:
    State state_ = State::idle;
    ShownPage shown_ = ShownPage::nothing;
    // Our page asked for, until it commits.
    ShownPage ownPageDue_ = ShownPage::nothing;
};

}  // namespace tavimor::browser::webkit
