#pragma once
// Answers the engine when a server asks for a client certificate, and then for the PIN that
// unlocks it. With one certificate among the user's, it is offered without asking; with several,
// the user chooses; with none, or on Cancel, the handshake goes on without one and the engine's
// error page says the server required a certificate. Cancel at the PIN stops the load instead
// (the engine would take an empty answer for a wrong PIN and use up one of the card's tries), and
// `onRefused` shows what happened; so does a certificate on a locked card, which is never offered. Every request is answered exactly once,
// also when the controller goes first. Nothing is remembered here: a later request asks again,
// and the engine's TLS session is all that keeps an answer.

#include "browser/webkit/pkcs11_certificates.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/pending.h"

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tavimor::browser::webkit {

class ClientCertificateRequests : public tk::AsyncOwner {
public:
    // `parentWindow` gives the window the dialogs are modal over (nullptr: none, and the request
    // is answered without a certificate). `onSettled` runs each time the last held request has been
    // answered or given up: until then the load waits for the user, not for the server.
    enum class Refusal { noPin, cardLocked };
    ClientCertificateRequests(std::function<GtkWindow*()> parentWindow, std::function<void(Refusal)> onRefused,
                              std::function<void()> onSettled = {});
    ~ClientCertificateRequests();
    ClientCertificateRequests(const ClientCertificateRequests&) = delete;
    ClientCertificateRequests& operator=(const ClientCertificateRequests&) = delete;

    // From the view's authenticate signal: whether this took the request (the two certificate
    // schemes); any other request is left to the engine.
    bool handle(WebKitAuthenticationRequest* request);
    bool isAsking() const { return !held_.empty(); }
    // For a failed load: whether the user was being asked when its handshake ended, a question
    // still open or the handshake `cancelled` by the engine after an answer (it gives a connection
    // opened for a load through its API 10 s). That is no fault of the network. Open questions go;
    // the next request asks again.
    bool takeInterruptedQuestion(bool cancelled);

private:
    struct Held;
    tk::Pending<void> lookUpCertificates(std::uint64_t id);
    void offerCertificate(std::uint64_t id, std::vector<ClientCertificate> certificates);
    void useCertificate(std::uint64_t id, const ClientCertificate& certificate);
    void askForPin(std::uint64_t id);
    // Answers with `credential` (nullptr: go on without a certificate or PIN) and forgets it.
    void answer(std::uint64_t id, WebKitCredential* credential);

    // Stops the request's load: the answer to a PIN request nobody gave, or to a locked card.
    void refuse(std::uint64_t id, Refusal why);
    // Takes the held request `id` out, no longer watched for cancellation (empty: none held).
    tk::GRef<WebKitAuthenticationRequest> take(std::uint64_t id);
    // After a held request went: tells the owner when none is left.
    void notifyIfSettled();

    std::function<GtkWindow*()> parentWindow_;
    std::function<void(Refusal)> onRefused_;
    std::function<void()> onSettled_;
    std::map<std::uint64_t, std::unique_ptr<Held>> held_;
    std::uint64_t nextId_ = 1;
    bool askedSinceLastFailure_ = false;
};

}  // namespace tavimor::browser::webkit
