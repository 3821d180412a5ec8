#include "browser/webkit/certificate_dialogs.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace tavimor::browser::webkit {

namespace {

// What a dialog answers with, kept on the dialog itself: the answer is given once, by the first
// of its buttons, Escape or closing the window.
template <class Answer>
struct DialogState {
    std::function<void(Answer)> onAnswer;
    bool answered = false;
};

// Answers and closes. Nothing from the answer stays in the dialog.
template <class Answer>
void finish(GtkWindow* dialog, Answer answer)
{
    auto* state = static_cast<DialogState<Answer>*>(g_object_get_data(G_OBJECT(dialog), "tavimor-dialog-state"));
    if (!state || state->answered)
        return;
    state->answered = true;
    auto onAnswer = std::move(state->onAnswer);
    gtk_window_destroy(dialog);
    onAnswer(std::move(answer));
}

template <class Answer>
GtkWindow* newDialog(GtkWindow* parent, const char* title, std::function<void(Answer)> onAnswer)
{
    GtkWindow* dialog = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(dialog, title);
    gtk_window_set_modal(dialog, TRUE);
    if (parent)
        gtk_window_set_transient_for(dialog, parent);
    gtk_window_set_destroy_with_parent(dialog, TRUE);
    gtk_window_set_resizable(dialog, FALSE);
    g_object_set(dialog, "accessible-role", GTK_ACCESSIBLE_ROLE_DIALOG, nullptr);
    auto* state = new DialogState<Answer>{std::move(onAnswer)};
    g_object_set_data_full(G_OBJECT(dialog), "tavimor-dialog-state", state,
                           +[](gpointer data) { delete static_cast<DialogState<Answer>*>(data); });
    // Closing the window, or Escape, is Cancel (an empty answer).
    g_signal_connect(dialog, "close-request", G_CALLBACK(+[](GtkWindow* window, gpointer) -> gboolean {
                         finish<Answer>(window, Answer{});
                         return TRUE;
                     }),
                     nullptr);
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                         gtk_named_action_new("window.close")));
    gtk_widget_add_controller(GTK_WIDGET(dialog), keys);
    return dialog;
}

GtkWidget* plainLabel(const std::string& text, bool bold = false)
{
    // Texts from the server or the certificate are never taken as markup.
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    if (bold) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        gtk_label_set_attributes(GTK_LABEL(label), attributes);
        pango_attr_list_unref(attributes);
    }
    return label;
}

GtkWidget* buttonRow(GtkWidget** cancel, GtkWidget** confirm, const char* confirmLabel)
{
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    *cancel = gtk_button_new_with_label("Cancel");
    *confirm = gtk_button_new_with_label(confirmLabel);
    gtk_widget_add_css_class(*confirm, "suggested-action");
    gtk_box_append(GTK_BOX(row), *cancel);
    gtk_box_append(GTK_BOX(row), *confirm);
    return row;
}

GtkWidget* layoutOf(GtkWindow* dialog, const char* title)
{
    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_start(layout, 24);
    gtk_widget_set_margin_end(layout, 24);
    gtk_widget_set_margin_top(layout, 24);
    gtk_widget_set_margin_bottom(layout, 24);
    gtk_window_set_child(dialog, layout);
    // Without a window manager the title bar is not drawn; the title is part of the dialog too.
    gtk_box_append(GTK_BOX(layout), plainLabel(title, true));
    return layout;
}

}  // namespace

GtkWindow* showCertificateChooser(GtkWindow* parent, const std::string& host,
                                  const std::vector<ClientCertificate>& certificates,
                                  std::function<void(std::optional<std::size_t>)> onChosen)
{
    using Answer = std::optional<std::size_t>;
    GtkWindow* dialog = newDialog<Answer>(parent, kChooserTitle, std::move(onChosen));
    GtkWidget* layout = layoutOf(dialog, kChooserTitle);
    gtk_box_append(GTK_BOX(layout), plainLabel(host + " asks for a certificate that identifies you."));

    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_BROWSE);
    for (const auto& certificate : certificates) {
        GtkWidget* entry = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_widget_set_margin_start(entry, 8);
        gtk_widget_set_margin_end(entry, 8);
        gtk_widget_set_margin_top(entry, 6);
        gtk_widget_set_margin_bottom(entry, 6);
        gtk_box_append(GTK_BOX(entry), plainLabel(certificate.name, true));
        gtk_box_append(GTK_BOX(entry),
                       plainLabel("Issued by " + certificate.issuer + " · expires " + certificate.expires));
        gtk_list_box_append(GTK_LIST_BOX(list), entry);
    }
    gtk_list_box_select_row(GTK_LIST_BOX(list), gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0));
    gtk_box_append(GTK_BOX(layout), list);

    GtkWidget *cancel = nullptr, *confirm = nullptr;
    gtk_box_append(GTK_BOX(layout), buttonRow(&cancel, &confirm, "Use Certificate"));
    auto choose = +[](GtkWidget* widget, gpointer list) {
        GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list));
        if (!row)
            return;
        finish<Answer>(GTK_WINDOW(gtk_widget_get_root(widget)),
                       static_cast<std::size_t>(gtk_list_box_row_get_index(row)));
    };
    g_signal_connect(confirm, "clicked", G_CALLBACK(choose), list);
    g_signal_connect(list, "row-activated", G_CALLBACK(+[](GtkListBox* list, GtkListBoxRow*, gpointer) {
                         GtkListBoxRow* row = gtk_list_box_get_selected_row(list);
                         if (row)
                             finish<Answer>(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(list))),
                                            static_cast<std::size_t>(gtk_list_box_row_get_index(row)));
                     }),
                     nullptr);
    g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                         finish<Answer>(GTK_WINDOW(gtk_widget_get_root(widget)), std::nullopt);
                     }),
                     nullptr);
    gtk_window_set_default_widget(dialog, confirm);
    gtk_window_present(dialog);
    return dialog;
}

GtkWindow* showPinDialog(GtkWindow* parent, const std::string& host, const std::string& problem,
                         std::function<void(const char* pin)> onAnswer)
{
    using Answer = const char*;
    GtkWindow* dialog = newDialog<Answer>(parent, kPinTitle, std::move(onAnswer));
    GtkWidget* layout = layoutOf(dialog, kPinTitle);
    gtk_box_append(GTK_BOX(layout),
                   plainLabel("Enter the PIN of the card or token that holds your certificate for " + host + "."));
    if (!problem.empty())
        gtk_box_append(GTK_BOX(layout), plainLabel(problem, true));
    // A password entry never shows what is typed; no peek icon either.
    GtkWidget* entry = gtk_password_entry_new();
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), FALSE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, "PIN", -1);
    gtk_box_append(GTK_BOX(layout), entry);
    GtkWidget *cancel = nullptr, *confirm = nullptr;
    gtk_box_append(GTK_BOX(layout), buttonRow(&cancel, &confirm, "Unlock"));

    // The PIN goes straight from the entry to the answer, and the entry is emptied before the
    // dialog goes.
    auto submit = +[](GtkWidget*, gpointer entry) {
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(entry)));
        gchar* pin = g_strdup(gtk_editable_get_text(GTK_EDITABLE(entry)));
        gtk_editable_set_text(GTK_EDITABLE(entry), "");
        g_object_ref(window);
        finish<Answer>(window, pin);
        g_object_unref(window);
        std::fill(pin, pin + std::char_traits<char>::length(pin), '\0');
        g_free(pin);
    };
    g_signal_connect(confirm, "clicked", G_CALLBACK(submit), entry);
    g_signal_connect(entry, "activate", G_CALLBACK(submit), entry);
    g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                         finish<Answer>(GTK_WINDOW(gtk_widget_get_root(widget)), nullptr);
                     }),
                     nullptr);
    gtk_window_present(dialog);
    gtk_widget_grab_focus(entry);
    return dialog;
}

}  // namespace tavimor::browser::webkit
