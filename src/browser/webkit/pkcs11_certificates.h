#pragma once
// The client certificates the user has through the system's PKCS#11 modules, as every GnuTLS
// program on the desktop sees them (p11-kit's module configuration): smart cards and tokens, and
// what the desktop's keyring offers through a PKCS#11 module.

#include <string>
#include <vector>

namespace tavimor::browser::webkit {

struct ClientCertificate {
    std::string name;     // the subject's common name (or whole subject)
    std::string issuer;   // the issuer's common name (or whole issuer)
    std::string expires;  // "YYYY-MM-DD", UTC
    std::string certificateUri;  // pkcs11: URI of the certificate
    std::string keyUri;          // pkcs11: URI of its private key on the same token
    bool cardLocked = false;     // the card takes no PIN until its administrator unlocks it
};

// Every certificate that can identify the user to a server: end-entity certificates (no
// authorities, so the system's trust store adds nothing), usable for signing, not expired.
// Blocks while the modules answer: call it off the main loop's thread.
std::vector<ClientCertificate> findClientCertificates();

}  // namespace tavimor::browser::webkit
