#include "toolkit/modal_dialog_closer.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

namespace tavimor::tk {

ModalDialogCloser::ModalDialogCloser(Gtk::Window& window) : window_(window)
{
    // GTK itself handles each event of a surface in a handler of its "event" signal, and drops the
    // close request there. An emission hook runs before any handler: the one place to see it first.
    signal_ = g_signal_lookup("event", GDK_TYPE_SURFACE);
    hook_ = g_signal_add_emission_hook(signal_, 0, &ModalDialogCloser::onSurfaceEvent, this, nullptr);
}

ModalDialogCloser::~ModalDialogCloser()
{
    g_signal_remove_emission_hook(signal_, hook_);
}

gboolean ModalDialogCloser::onSurfaceEvent(GSignalInvocationHint*, guint count, const GValue* values, gpointer self)
{
    if (count < 2)
        return TRUE;
    // GdkEvent is a fundamental type of its own, not a boxed one.
    auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
    if (!event || gdk_event_get_event_type(event) != GDK_DELETE)
        return TRUE;
    auto* closer = static_cast<ModalDialogCloser*>(self);
    // The window is gone once it has closed, while its owner (and this hook) may stay a little
    // longer; the surfaces of its dialogs still get their last events meanwhile.
    if (!GTK_IS_NATIVE(closer->window_.gobj()))
        return TRUE;
    auto* surface = static_cast<GdkSurface*>(g_value_get_object(&values[0]));
    if (surface && surface == gtk_native_get_surface(GTK_NATIVE(closer->window_.gobj())))
        closer->closeModalDialogs();
    return TRUE;  // stay installed
}

void ModalDialogCloser::closeModalDialogs()
{
    for (Gtk::Window* dialog : Gtk::Window::list_toplevels())
        if (dialog != &window_ && dialog->get_modal() && dialog->get_transient_for() == &window_)
            dialog->close();
}

}  // namespace tavimor::tk
