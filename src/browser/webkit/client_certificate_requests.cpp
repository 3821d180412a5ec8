/*
 * Holds each certificate or PIN request from the engine under a sequence id until it is answered.
 * Later dialog callbacks and the worker-thread lookup use that id to find the request again or to
 * learn that it is gone. A certificate request runs lookUpCertificates, then offerCertificate,
 * then useCertificate or answer; a PIN request runs askForPin, then answer or refuse. Both answer
 * paths go through take(), which removes the entry and disconnects its cancelled handler;
 * notifyIfSettled then reports an empty map. If the engine cancels first, the cancelled handler
 * drops the entry without answering.
 */
#include "browser/webkit/client_certificate_requests.h"

#include "browser/webkit/certificate_dialogs.h"

#include <string>
#include <utility>

namespace tavimor::browser::webkit {

struct ClientCertificateRequests::Held {
    tk::GRef<WebKitAuthenticationRequest> request;
    tk::ScopedSignal cancelled;
    // The question open about it, if any; it goes unanswered with the request.
    tk::DialogShell* dialog = nullptr;

    // take() and the cancelled handler both empty `request` before the Held goes, so reaching this
    // point with a request means nobody has answered it yet.
    ~Held()
    {
        // A withdrawn dialog does not call its callback, so the callback never looks up a request
        // that is being destroyed.
        if (dialog)
            dialog->withdraw();
        if (!request)
            return;
        // Unanswered (the controller goes first): no certificate, and no PIN, which the engine
        // would count as a wrong one.
        if (webkit_authentication_request_get_scheme(request.get()) ==
            WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED)
            webkit_authentication_request_cancel(request.get());
        else
            webkit_authentication_request_authenticate(request.get(), nullptr);
    }
};

ClientCertificateRequests::ClientCertificateRequests(std::function<GtkWindow*()> parentWindow,
                                                     std::function<void()> onPinRefused,
                                                     std::function<void()> onSettled)
    : parentWindow_(std::move(parentWindow)), onPinRefused_(std::move(onPinRefused)), onSettled_(std::move(onSettled))
{
}

// Runs after every removal. With several requests held, only the removal of the last one calls
// onSettled_.
void ClientCertificateRequests::notifyIfSettled()
{
    if (held_.empty() && onSettled_)
        onSettled_();
}

ClientCertificateRequests::~ClientCertificateRequests() = default;

bool ClientCertificateRequests::handle(WebKitAuthenticationRequest* request)
{
    const auto scheme = webkit_authentication_request_get_scheme(request);
    if (scheme != WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED &&
        scheme != WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED)
        return false;
    // Ids start at 1 and only grow, so an id captured by a dialog or by the lookup never names a
    // later request.
    const std::uint64_t id = nextId_++;
    auto held = std::make_unique<Held>();
    held->request = tk::GRef<WebKitAuthenticationRequest>::retain(request);
    // The engine gives up on the request when its load is stopped or replaced: the dialog goes too.
    held->cancelled = tk::ScopedSignal(
        request, g_signal_connect(request, "cancelled", G_CALLBACK(+[](WebKitAuthenticationRequest* request, gpointer self) {
                                      // The signal knows no id, so the entry is found by comparing
                                      // request pointers.
                                      auto& held = static_cast<ClientCertificateRequests*>(self)->held_;
                                      for (auto it = held.begin(); it != held.end(); ++it)
                                          if (it->second->request.get() == request) {
                                              // Resetting first means ~Held withdraws the dialog
                                              // but sends no answer to a request the engine has
                                              // already given up.
                                              it->second->request.reset();
                                              held.erase(it);
                                              static_cast<ClientCertificateRequests*>(self)->notifyIfSettled();
                                              return;
                                          }
                                  }),
                                  this));
    held_.emplace(id, std::move(held));

    if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED) {
        askForPin(id);
        return true;
    }
    (void)lookUpCertificates(id);
    return true;
}

tk::Pending<void> ClientCertificateRequests::lookUpCertificates(std::uint64_t id)
{
    // Looking through the modules can take a while (a card reader answers slowly): it runs on a
    // thread of its own, and the answer comes back on the loop.
    offerCertificate(id, co_await tk::runOnWorkerThread(findClientCertificates));
}

void ClientCertificateRequests::offerCertificate(std::uint64_t id, std::vector<ClientCertificate> certificates)
{
    auto it = held_.find(id);
    if (it == held_.end())
        return;
    // With no certificate, answering with nullptr lets the handshake go on without one.
    if (certificates.empty()) {
        answer(id, nullptr);
        return;
    }
    // The engine does not pass on which authorities the server accepts, so every certificate of
    // the user's counts as fitting: one is offered as it is, several are the user's choice.
    if (certificates.size() == 1) {
        useCertificate(id, certificates.front());
        return;
    }
    // Without a window the chooser cannot be modal, so the request goes on without a certificate.
    GtkWindow* parent = parentWindow_();
    if (!parent) {
        answer(id, nullptr);
        return;
    }
    const char* host = webkit_authentication_request_get_host(it->second->request.get());
    it->second->dialog = showCertificateChooser(
        *Glib::wrap(parent), host ? host : "", certificates,
        [this, id, certificates](std::optional<std::size_t> chosen) {
            if (auto it = held_.find(id); it != held_.end())
                it->second->dialog = nullptr;
            // The bound check rejects an index outside the copied list. That case and Cancel both
            // go on without a certificate.
            if (chosen && *chosen < certificates.size())
                useCertificate(id, certificates[*chosen]);
            else
                answer(id, nullptr);
        });
}

void ClientCertificateRequests::useCertificate(std::uint64_t id, const ClientCertificate& certificate)
{
    GError* error = nullptr;
    auto tlsCertificate = tk::GRef<GTlsCertificate>::adopt(g_tls_certificate_new_from_pkcs11_uris(
        certificate.certificateUri.c_str(), certificate.keyUri.c_str(), &error));
    // The error text is dropped: a certificate that cannot be loaded from its PKCS#11 URIs is
    // answered as no certificate.
    g_clear_error(&error);
    if (!tlsCertificate) {
        answer(id, nullptr);
        return;
    }
    WebKitCredential* credential =
        webkit_credential_new_for_certificate(tlsCertificate.get(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
    answer(id, credential);
    webkit_credential_free(credential);
}

void ClientCertificateRequests::askForPin(std::uint64_t id)
{
    auto it = held_.find(id);
    GtkWindow* parent = parentWindow_();
    if (!parent) {
        refuse(id);
        return;
    }
    WebKitAuthenticationRequest* request = it->second->request.get();
    const GTlsPasswordFlags flags = webkit_authentication_request_get_certificate_pin_flags(request);
    // When neither flag is set, the problem stays empty and the dialog shows the plain prompt.
    std::string problem;
    // The card's own word on the tries left, as the PKCS#11 module reports it.
    if ((flags & G_TLS_PASSWORD_RETRY) && (flags & G_TLS_PASSWORD_FINAL_TRY))
        problem = "The PIN was not accepted. This is the last try: another wrong PIN locks the card.";
    else if (flags & G_TLS_PASSWORD_RETRY)
        problem = "The PIN was not accepted. Try again.";
    else if (flags & G_TLS_PASSWORD_FINAL_TRY)
        problem = "This is the last try: a wrong PIN locks the card.";
    const char* host = webkit_authentication_request_get_host(request);
    it->second->dialog =
        showPinDialog(*Glib::wrap(parent), host ? host : "", problem, [this, id](const char* pin) {
            if (auto it = held_.find(id); it != held_.end())
                it->second->dialog = nullptr;
            if (!pin) {
                refuse(id);
                return;
            }
            // The PIN pointer is valid only during this callback, because the dialog zeroes and
            // frees it afterwards; so the credential is made and sent here at once.
            WebKitCredential* credential = webkit_credential_new_for_certificate_pin(pin, WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
            answer(id, credential);
            webkit_credential_free(credential);
        });
}

tk::GRef<WebKitAuthenticationRequest> ClientCertificateRequests::take(std::uint64_t id)
{
    auto it = held_.find(id);
    if (it == held_.end())
        return {};
    // The Held is moved out before the erase, and its cancelled handler is disconnected, so no
    // later cancellation finds this entry. The Held then goes with an empty request, so its
    // destructor sends no second answer.
    auto held = std::move(it->second);
    held_.erase(it);
    held->cancelled.disconnect();
    return std::move(held->request);
}

void ClientCertificateRequests::refuse(std::uint64_t id)
{
    // An id that was already taken or cancelled yields an empty ref, so a late answer from a
    // dialog does nothing.
    auto request = take(id);
    if (!request)
        return;
    webkit_authentication_request_cancel(request.get());
    onPinRefused_();
    notifyIfSettled();
}

void ClientCertificateRequests::answer(std::uint64_t id, WebKitCredential* credential)
{
    auto request = take(id);
    if (!request)
        return;
    // The entry is already out of the map, so notifyIfSettled counts without it.
    webkit_authentication_request_authenticate(request.get(), credential);
    notifyIfSettled();
}

}  // namespace tavimor::browser::webkit
