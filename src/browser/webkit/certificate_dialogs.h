#pragma once
// The browser component's own dialogs for client certificates: which certificate identifies the
// user to a server, and the PIN of the card that holds it, modal over the window that shows the
// page. A PIN is handed on as typed and cleared from the entry at once: it is never shown, logged
// or kept.

#include "browser/webkit/pkcs11_certificates.h"
#include "toolkit/dialog_shell.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavimor::browser::webkit {

// Every text the two dialogs show.
inline constexpr const char* kChooserTitle = "Choose a certificate";
inline constexpr const char* kChooserText = " asks for a certificate that identifies you.";  // after the host
inline constexpr const char* kChooserIssuedBy = "Issued by ";
inline constexpr const char* kChooserExpires = " · expires ";
inline constexpr const char* kChooserConfirm = "Use Certificate";
inline constexpr const char* kPinTitle = "PIN required";
inline constexpr const char* kPinText = "Enter the PIN of the card or token that holds your certificate for ";  // the host, "."
inline constexpr const char* kPinEntryName = "PIN";
inline constexpr const char* kPinConfirm = "Unlock";
inline constexpr const char* kCancel = "Cancel";

// Lists `certificates` by name, issuer and expiry with the first selected. `onChosen` gets the
// index of the one the user picks, or nothing for Cancel (or the window closed); it is called
// once, then the dialog goes. Returns the dialog, which the caller may withdraw earlier (then
// `onChosen` is not called).
tk::DialogShell* showCertificateChooser(Gtk::Window& parent, const std::string& host,
                                        const std::vector<ClientCertificate>& certificates,
                                        std::function<void(std::optional<std::size_t>)> onChosen);

// Asks for the PIN that unlocks the certificate for `host`, with `problem` (a wrong PIN, the
// last try) when there is one. `onAnswer` gets the PIN, or nullptr for Cancel; as above.
tk::DialogShell* showPinDialog(Gtk::Window& parent, const std::string& host, const std::string& problem,
                               std::function<void(const char* pin)> onAnswer);

}  // namespace tavimor::browser::webkit
