#include "browser/webkit/script_dialogs.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>

#include <utility>
#include <vector>

namespace tavimor::browser::webkit {

namespace {

std::string hostOf(const std::string& address)
{
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    const int port = uri ? g_uri_get_port(uri) : -1;
    if (uri)
        g_uri_unref(uri);
    if (!host.empty() && port > 0)
        host += ":" + std::to_string(port);
    return host;
}

}  // namespace

struct ScriptDialogs::Open {
    WebKitScriptDialog* dialog = nullptr;
    tk::DialogShell* shell = nullptr;
};

ScriptDialogs::ScriptDialogs(std::function<GtkWindow*()> parentWindow) : parentWindow_(std::move(parentWindow)) {}

ScriptDialogs::~ScriptDialogs()
{
    // The page's script is answered as if dismissed; the dialogs go without answering again.
    while (!open_.empty()) {
        tk::DialogShell* shell = open_.begin()->second.shell;
        answer(open_.begin()->first, false, nullptr);
        shell->withdraw();
    }
}

bool ScriptDialogs::handle(WebKitScriptDialog* dialog, const std::string& pageAddress)
{
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM &&
        type != WEBKIT_SCRIPT_DIALOG_PROMPT)
        return false;
    GtkWindow* parent = parentWindow_();
    if (!parent)
        return false;
    const std::uint64_t id = nextId_++;
    open_[id] = Open{webkit_script_dialog_ref(dialog), nullptr};
    if (suppressed_) {
        // From the loop: the engine lets go of the dialog only once this signal has returned, and
        // answering it before that pulls it from under the engine.
        answers_.post([this, id] { answer(id, false, nullptr); });
        return true;
    }

    // A second dialog soon after the page's previous one: the user may stop them.
    const bool repeated =
        lastAnsweredUs_ != 0 &&
        g_get_monotonic_time() - lastAnsweredUs_ <= std::chrono::microseconds(kRepeatedDialogWindow).count();
    Gtk::CheckButton* stop = repeated ? Gtk::make_managed<Gtk::CheckButton>(kStopPageDialogs) : nullptr;
    Gtk::Entry* entry = type == WEBKIT_SCRIPT_DIALOG_PROMPT ? Gtk::make_managed<Gtk::Entry>() : nullptr;

    const std::string host = hostOf(pageAddress);
    const char* message = webkit_script_dialog_get_message(dialog);
    std::vector<tk::DialogButton> buttons;
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
        buttons.push_back({kScriptDialogCancel});
    buttons.push_back({kScriptDialogOk, tk::DialogButton::Style::suggested});
    const std::size_t ok = buttons.size() - 1;
    auto* shell = Gtk::make_managed<tk::DialogShell>(
        *Glib::wrap(parent),
        tk::DialogQuestion{.title = (host.empty() ? std::string("This page") : host) + kScriptDialogTitleSuffix,
                           .text = message ? message : "",
                           .buttons = std::move(buttons),
                           .defaultButton = entry ? std::nullopt : std::optional<std::size_t>(ok)},
        [this, id, ok, stop, entry](std::optional<std::size_t> pressed) {
            // Read only for a button: a dismissed dialog may be going already.
            if (pressed && stop && stop->get_active())
                suppressed_ = true;
            const bool confirmed = pressed == ok;
            const std::string text = confirmed && entry ? std::string(entry->get_text()) : std::string();
            answer(id, confirmed, confirmed && entry ? text.c_str() : nullptr);
        });
    if (entry) {
        if (const char* initial = webkit_script_dialog_prompt_get_default_text(dialog))
            entry->set_text(initial);
        entry->set_activates_default(false);
        entry->signal_activate().connect([shell, ok] { shell->answer(ok); });
        shell->addContent(*entry);
    }
    if (stop)
        shell->addContent(*stop);
    open_[id].shell = shell;
    // About the page only, as a browser's are about its tab: the window's own controls (F5, "Back
    // to the service", closing) stay usable, and dismiss it.
    shell->set_modal(false);
    shell->present();
    if (entry)
        entry->grab_focus();
    return true;
}

void ScriptDialogs::answer(std::uint64_t id, bool confirmed, const char* text)
{
    auto it = open_.find(id);
    if (it == open_.end())
        return;
    WebKitScriptDialog* dialog = it->second.dialog;
    open_.erase(it);
    lastAnsweredUs_ = g_get_monotonic_time();
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // No text set: the page's prompt() gets null, as for Cancel.
        if (text)
            webkit_script_dialog_prompt_set_text(dialog, text);
        break;
    default:
        break;
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}

void ScriptDialogs::dismissUntilNextPage()
{
    suppressed_ = true;
    while (!open_.empty()) {
        tk::DialogShell* shell = open_.begin()->second.shell;
        answer(open_.begin()->first, false, nullptr);
        if (shell)
            shell->withdraw();
    }
}

void ScriptDialogs::pageChanged()
{
    suppressed_ = false;
    lastAnsweredUs_ = 0;
}

}  // namespace tavimor::browser::webkit
