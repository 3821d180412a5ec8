#pragma once
// What the backend does about a page whose web process stops answering: it asks the user, and
// only the user ends the page. The engine reports the process unresponsive; once it has stayed so
// for a quiet period, and the page is not waiting on a dialog (the user's time, however long they
// take), the user is asked "Wait" or "Reload page". Wait asks again only after a longer quiet
// period; Reload page ends the web process and loads the address again, as F5 on a stuck page
// does. A page that answers again takes the question back. A reload the user asked for that has
// not committed when the page turns out to be stuck is their choice already: the page is ended
// and the address loaded again without asking.
//
// The watch only decides: it is fed the engine's and the user's events and says what to do, so
// that its table is tested without an engine. Free of engine headers on purpose.

#include <array>
#include <chrono>
#include <span>

namespace tavimor::browser::webkit {

// How long the engine's report of an unresponsive page stands before the user is asked (the
// report itself comes a few seconds after the page stopped answering), and how long after "Wait"
// before they are asked again.
inline constexpr std::chrono::milliseconds kUnresponsiveQuietPeriod = std::chrono::seconds(3);
inline constexpr std::chrono::milliseconds kQuietPeriodAfterWait = std::chrono::seconds(20);

class StuckPageWatch {
public:
    enum class State {
        responsive,  // nothing to do
        quiet,       // reported unresponsive; the quiet period runs
        asking,      // the user is asked
        waiting,     // the user chose to wait; the longer quiet period runs
        ending,      // the web process is being ended, to load the address again
        reloadPending,     // the user reloaded a page that answers; the reload has not committed
        quietAfterReload,  // the same, reported unresponsive since; the quiet period runs
    };
    enum class Event {
        unresponsive,                 // the engine reports the web process unresponsive
        responsive,                   // the engine reports it answering again
        quietPeriodOver,              // the period ran out and the page waits on no dialog
        quietPeriodOverBehindDialog,  // it ran out while the page waits on a dialog
        waitChosen,                   // the user chose "Wait"
        reloadChosen,                 // "Reload page", or a reload the user asked for while stuck
        processEnded,                 // the web process is gone, whoever ended it
        reloadAsked,                  // the user reloads a page not known to be stuck
        pageCommitted,                // a new document committed
    };
    enum class Action {
        none,
        startQuietPeriod,
        startQuietPeriodAfterWait,
        stopTimer,
        ask,
        withdrawQuestion,  // the question still open goes, its answer unheard
        endAndReload,      // ends the web process; the address loads again once it has gone
    };
    struct Transition {
        State from;
        Event event;
        State to;
        std::array<Action, 2> actions;
    };

    // Every transition there is; an event in a state it lists nothing for changes nothing.
    static std::span<const Transition> transitions();

    // Moves on `event`, and returns what to do, in order (none: the event means nothing now, such
    // as an answer to a question already taken back).
    std::array<Action, 2> handle(Event event);
    State state() const { return state_; }

private:
    State state_ = State::responsive;
};

}  // namespace tavimor::browser::webkit
