#pragma once
// The program's modal dialogs: a title, a text and a row of buttons over the window they are about.
//
// A DialogShell is modal and transient for its parent, goes when its parent is hidden or destroyed,
// and is announced to screen readers as a dialog named by its title and described by its text; every
// button is named by its label. Everything is set as plain text, never as markup: pages and servers
// put words into some of these texts.
//
// It answers exactly once: with the index of the button pressed, or with nothing when it is
// dismissed (Escape, the window manager's close button, its parent hidden or destroyed, the shell
// destroyed unanswered). It is managed: GTK owns the window, and it destroys itself once answered.
// An owner that gives the answer in its place calls withdraw(), which closes it without answering.
//
// A two-button question is one call:
//     tk::DialogShell::ask(window, {.title = "Go on?", .text = "...", .buttons = {{"No"}, {"Yes"}}},
//                          [this](std::optional<std::size_t> pressed) { if (pressed == 1) goOn(); });

#include "toolkit/button_hold.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/scoped_timer.h"

#include <gtkmm/window.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Gdk {
class Event;
}  // namespace Gdk

namespace Gtk {
class Box;
class Button;
class Label;
}  // namespace Gtk

namespace tavimor::tk {

struct DialogButton {
    enum class Style { plain, suggested, destructive };
    std::string label;
    Style style = Style::plain;
};

struct DialogQuestion {
    // The window's title, shown in the dialog too: without a window manager no caption shows it.
    std::string title;
    std::string text;
    // Left to right.
    std::vector<DialogButton> buttons;
    // The button with the focus, which Enter presses (none: the content takes the focus).
    std::optional<std::size_t> defaultButton = 0;
    // Announced as an alert: it interrupts what the person was doing and needs an answer.
    bool alert = false;
    // The button that waits out fast presses: the "yes" that starts something a page asked for.
    // It ignores being pressed (by pointer, key or assistive technology) for kButtonHold each time
    // the dialog is drawn, its window becomes active again or it is uncovered (restartHold()), and
    // after every pointer press anywhere on the dialog, so that no click meant for something else,
    // nor any of a stream of clicks, counts as a "yes": a click on it counts only when its press
    // began on the dialog a hold or more after the press before it. It is drawn dimmed while it
    // waits. In a dialog with a held button, no button counts before the dialog's first frame.
    std::optional<std::size_t> heldButton;
};

class DialogShell : public Gtk::Window {
public:
    // The button pressed, or nothing when dismissed. Called before the dialog goes, so a button's
    // answer can still read the dialog's content; a dismissal must not.
    using Answered = std::function<void(std::optional<std::size_t> button)>;

    // Shows `question` over `parent` at once.
    static DialogShell& ask(Gtk::Window& parent, DialogQuestion question, Answered answered);

    // For a dialog with more to show: make it with Gtk::make_managed, add its content, present().
    DialogShell(Gtk::Window& parent, DialogQuestion question, Answered answered);
    ~DialogShell() override;

    // Between the text and the buttons, in the order added.
    void addContent(Gtk::Widget& widget);
    // A further line of plain text, wrapped as the text is.
    Gtk::Label& addText(const std::string& text);
    Gtk::Button& button(std::size_t index) { return *buttons_.at(index); }
    // Answers as a press of `button` (nothing: dismissed) does, and closes. Does nothing once answered.
    void answer(std::optional<std::size_t> button);
    // Closes without answering.
    void withdraw();
    // The held button ignores presses for kButtonHold from now (uncovered by the dialog above it
    // closing, say). Does nothing in a dialog without one.
    void restartHold();

private:
    void holdButtonUntilSeen();
    void notePointerEvent(const Gdk::Event& event);
    // Whether a press of `button` counts now; one that does not is ignored.
    bool pressCounts(std::size_t button) const;

    Answered answered_;
    bool done_ = false;
    Gtk::Box* layout_ = nullptr;
    Gtk::Box* buttonRow_ = nullptr;
    std::vector<Gtk::Button*> buttons_;
    ScopedSignal parentHidden_;

    // The held button, if any, and what decides whether a press of it counts.
    Gtk::Button* held_ = nullptr;
    std::size_t heldIndex_ = 0;
    sigc::connection firstPaint_;
    ScopedTimer holdTimer_;
    bool drawn_ = false;
    bool heldReady_ = false;
    // The pointer press under way on the dialog, if any, and whether it may press the held button.
    bool pressSeen_ = false;
    bool pressMayCount_ = false;
    std::optional<std::uint32_t> lastPressTime_;
    // Set while the dialog handles a pointer release: a click now is that press's.
    bool inPointerRelease_ = false;
    bool releaseMayCount_ = false;
};

}  // namespace tavimor::tk
