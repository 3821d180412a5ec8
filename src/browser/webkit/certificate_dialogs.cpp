/*
 * Builds the two client-certificate dialogs on tk::DialogShell: a chooser that lists certificates
 * and a PIN entry. Each wraps the caller's callback in the shell's answer handler, which turns the
 * pressed button index into a certificate index or a PIN. The chooser reads the selected row. The
 * PIN handler copies the entry's text, empties the entry, hands the copy on and zeroes it before
 * freeing it. Both return the shell so that the caller can withdraw it.
 */
#include "browser/webkit/certificate_dialogs.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/passwordentry.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace tavimor::browser::webkit {

namespace {

// Button indices follow the order confirmOrCancel builds: Cancel first at 0, the confirm button at
// 1.
constexpr std::size_t kCancelButton = 0;
constexpr std::size_t kConfirmButton = 1;

std::vector<tk::DialogButton> confirmOrCancel(const char* confirm)
{
    return {{kCancel}, {confirm, tk::DialogButton::Style::suggested}};
}

// Returns a managed label that the container it is appended to then owns. Wrapping at word or
// character breaks keeps long names and issuers within about 60 characters.
Gtk::Label& plainLabel(const std::string& text, bool bold = false)
{
    // Texts from the server or the certificate are never taken as markup.
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_use_markup(false);
    label->set_text(text);
    label->set_xalign(0);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_max_width_chars(60);
    // Markup is off, so bold is applied through Pango attributes instead.
    if (bold) {
        Pango::AttrList attributes;
        auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
        attributes.insert(weight);
        label->set_attributes(attributes);
    }
    return *label;
}

}  // namespace

tk::DialogShell* showCertificateChooser(Gtk::Window& parent, const std::string& host,
                                        const std::vector<ClientCertificate>& certificates,
                                        std::function<void(std::optional<std::size_t>)> onChosen)
{
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    auto* dialog = Gtk::make_managed<tk::DialogShell>(
        parent,
        tk::DialogQuestion{.title = kChooserTitle,
                           .text = host + kChooserText,
                           .buttons = confirmOrCancel(kChooserConfirm),
                           .defaultButton = kConfirmButton},
        [list, onChosen = std::move(onChosen)](std::optional<std::size_t> pressed) {
            // Only the confirm button reads the selection. Cancel, a closed window (nullopt) or
            // any other index gives no row, and so nullopt for the caller.
            Gtk::ListBoxRow* row = pressed == kConfirmButton ? list->get_selected_row() : nullptr;
            // A row's index is its certificate's index, because the rows are appended in the order
            // of `certificates`.
            onChosen(row ? std::optional<std::size_t>(static_cast<std::size_t>(row->get_index())) : std::nullopt);
        });

    list->set_selection_mode(Gtk::SelectionMode::BROWSE);
    for (const auto& certificate : certificates) {
        auto* entry = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        entry->set_margin_start(8);
        entry->set_margin_end(8);
        entry->set_margin_top(6);
        entry->set_margin_bottom(6);
        entry->append(plainLabel(certificate.name, true));
        entry->append(plainLabel(kChooserIssuedBy + certificate.issuer + kChooserExpires + certificate.expires));
        list->append(*entry);
    }
    // The first row is selected, so confirming at once takes certificate 0.
    list->select_row(*list->get_row_at_index(0));
    // The list has the focus, so that the arrow keys choose at once.
    // Return or a double-click on a row takes it, as "Use Certificate" does.
    list->signal_row_activated().connect([dialog](Gtk::ListBoxRow*) { dialog->answer(kConfirmButton); });
    dialog->addContent(*list);
    dialog->set_focus(*list->get_row_at_index(0));
    dialog->present();
    return dialog;
}

tk::DialogShell* showPinDialog(Gtk::Window& parent, const std::string& host, const std::string& problem,
                               std::function<void(const char* pin)> onAnswer)
{
    // A password entry never shows what is typed; no peek icon either.
    auto* entry = Gtk::make_managed<Gtk::PasswordEntry>();
    entry->set_show_peek_icon(false);
    // The entry has no visible label, so its accessible name is set directly for screen readers.
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, kPinEntryName, -1);
    auto* dialog = Gtk::make_managed<tk::DialogShell>(
        parent,
        tk::DialogQuestion{.title = kPinTitle,
                           .text = kPinText + host + ".",
                           .buttons = confirmOrCancel(kPinConfirm),
                           .defaultButton = std::nullopt},
        [entry, onAnswer = std::move(onAnswer)](std::optional<std::size_t> pressed) {
            if (pressed != kConfirmButton) {
                onAnswer(nullptr);
                return;
            }
            // The PIN goes straight from the entry to the answer, and the entry is emptied before
            // the dialog goes.
            gchar* pin = g_strdup(gtk_editable_get_text(GTK_EDITABLE(entry->gobj())));
            entry->set_text("");
            onAnswer(pin);
            // The copy is overwritten with zeros before it is freed, so `onAnswer` must not keep
            // the pointer past its call.
            std::fill(pin, pin + std::char_traits<char>::length(pin), '\0');
            g_free(pin);
        });
    // An empty problem adds no label, so a first prompt shows just the text and the entry.
    if (!problem.empty())
        dialog->addContent(plainLabel(problem, true));
    dialog->addContent(*entry);
    // Return in the entry unlocks, as the button does (the entry goes with the dialog).
    g_signal_connect_swapped(entry->gobj(), "activate", G_CALLBACK(+[](tk::DialogShell* dialog) {
                                 dialog->answer(kConfirmButton);
                             }),
                             dialog);
    dialog->present();
    // Focus is set after present(), so typing goes straight into the entry.
    entry->grab_focus();
    return dialog;
}

}  // namespace tavimor::browser::webkit
