#pragma once
// The browser component's own dialogs for client certificates: which certificate identifies the
// user to a server, and the PIN of the card that holds it. Native GTK windows, modal over the
// window that shows the page. A PIN is handed on as typed and cleared from the entry at once: it
// is never shown, logged or kept.

#include "browser/webkit/pkcs11_certificates.h"

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavimor::browser::webkit {

inline constexpr const char* kChooserTitle = "Choose a certificate";
inline constexpr const char* kPinTitle = "PIN required";

// Lists `certificates` by name, issuer and expiry with the first selected. `onChosen` gets the
// index of the one the user picks, or nothing for Cancel (or the window closed); it is called
// once, then the dialog is destroyed. Returns the dialog, which the caller may destroy earlier
// (then `onChosen` is not called).
GtkWindow* showCertificateChooser(GtkWindow* parent, const std::string& host,
                                  const std::vector<ClientCertificate>& certificates,
                                  std::function<void(std::optional<std::size_t>)> onChosen);

// Asks for the PIN that unlocks the certificate for `host`, with `problem` (a wrong PIN, the
// last try) when there is one. `onAnswer` gets the PIN, or nullptr for Cancel; as above.
GtkWindow* showPinDialog(GtkWindow* parent, const std::string& host, const std::string& problem,
                         std::function<void(const char* pin)> onAnswer);

}  // namespace tavimor::browser::webkit
