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

#include "toolkit/gobject_ref.h"

#include <gtkmm/window.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

protected:
    // Whether a press of `button` counts now; one that does not is ignored.
    virtual bool pressCounts(std::size_t /*button*/) const { return true; }

private:
    Answered answered_;
    bool done_ = false;
    Gtk::Box* layout_ = nullptr;
    Gtk::Box* buttonRow_ = nullptr;
    std::vector<Gtk::Button*> buttons_;
    ScopedSignal parentHidden_;
};

}  // namespace tavimor::tk
