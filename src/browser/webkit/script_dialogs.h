#pragma once
// A page's alert(), confirm() and prompt(), asked in the program's own dialogs over the page's
// window (not modal: they are about the page, not the window). The page's script waits until the user answers, however long they take; every dialog is
// answered exactly once, also when the page goes first.
//
// A page that shows one dialog after another (a loop) would leave the user nothing but closing the
// window. So from a page's second dialog in a short time, the dialog offers to stop the page's
// dialogs: with that ticked, the page's further ones are answered at once as dismissed, until
// another document commits. And when the user leaves the page (F5, "Back to the service", Back),
// its open dialogs are answered as dismissed and its further ones too, so that the page can go.

#include "toolkit/dialog_shell.h"
#include "toolkit/scoped_timer.h"

#include <webkit/webkit.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tavimor::browser::webkit {

inline constexpr const char* kScriptDialogTitleSuffix = " says";  // after the page's host
inline constexpr const char* kScriptDialogOk = "OK";
inline constexpr const char* kScriptDialogCancel = "Cancel";
inline constexpr const char* kStopPageDialogs = "Don't let this page show more dialogs";
// How soon after the page's previous dialog was answered a new one counts as a repeat.
inline constexpr std::chrono::seconds kRepeatedDialogWindow{3};

class ScriptDialogs {
public:
    // `parentWindow` gives the window the dialogs are modal over (nullptr: the engine shows its own).
    explicit ScriptDialogs(std::function<GtkWindow*()> parentWindow);
    ~ScriptDialogs();
    ScriptDialogs(const ScriptDialogs&) = delete;
    ScriptDialogs& operator=(const ScriptDialogs&) = delete;

    // From the view's script-dialog signal, for the page at `pageAddress`: whether this took it
    // (alert, confirm and prompt); any other is left to the caller.
    bool handle(WebKitScriptDialog* dialog, const std::string& pageAddress);
    // The user leaves the page: open dialogs are answered as dismissed, and so are the page's
    // further ones until another document commits.
    void dismissUntilNextPage();
    // Another document committed: its dialogs are asked.
    void pageChanged();
    bool isAsking() const { return !open_.empty(); }

private:
    struct Open;
    void answer(std::uint64_t id, bool confirmed, const char* text);

    std::function<GtkWindow*()> parentWindow_;
    std::map<std::uint64_t, Open> open_;
    std::uint64_t nextId_ = 1;
    // The page's dialogs are answered at once, as dismissed.
    bool suppressed_ = false;
    // When the page's previous dialog was answered (0: none yet), in g_get_monotonic_time()'s µs.
    std::int64_t lastAnsweredUs_ = 0;
    // Answers due on the next loop turns.
    tk::ScopedPosts answers_;
};

}  // namespace tavimor::browser::webkit
