#pragma once
// A window that can always be closed, even with modal dialogs of its own open.
//
// GTK drops a close request from the window manager (the window's close button, Alt+F4) for a
// window while a modal dialog holds the input of its window group: the request never reaches the
// window's close-request, so the window cannot be closed until every dialog is answered, and a
// page that asks again for every answer keeps it open for good. A ModalDialogCloser sees the
// request before GTK drops it and closes the window's modal dialogs first, as if each had been
// dismissed; the request then reaches the window as any other does.
//
// GTK quirk, seen in GTK 4.8 and still in GTK's current event dispatch (gtk_main_do_event,
// GDK_DELETE): remove this once GTK delivers close requests past a modal dialog's grab.

#include <glib-object.h>

namespace Gtk {
class Window;
}

namespace tavimor::tk {

class ModalDialogCloser {
public:
    // `window` must outlive this.
    explicit ModalDialogCloser(Gtk::Window& window);
    ~ModalDialogCloser();
    ModalDialogCloser(const ModalDialogCloser&) = delete;
    ModalDialogCloser& operator=(const ModalDialogCloser&) = delete;

private:
    static gboolean onSurfaceEvent(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer self);
    void closeModalDialogs();

    Gtk::Window& window_;
    guint signal_ = 0;
    gulong hook_ = 0;
};

}  // namespace tavimor::tk
