/*
 * Lists the PKCS#11 objects that are certificates, keeps those fit to identify a user, and
 * describes each one with its names, its expiry date and the pkcs11: URIs of the certificate and
 * its key. Each object is imported as an X.509 certificate, filtered by identifiesAUser and
 * exported as a URI, and its token is checked for a locked user PIN. Every object, URI and
 * certificate is freed in the same pass.
 */
#include "browser/webkit/pkcs11_certificates.h"

#include <gnutls/gnutls.h>
#include <gnutls/pkcs11.h>
#include <gnutls/x509.h>

#include <ctime>
#include <memory>
#include <mutex>

namespace tavimor::browser::webkit {

namespace {

std::string distinguishedNamePart(gnutls_x509_crt_t certificate, bool issuer)
{
    char buffer[512];
    size_t size = sizeof buffer;
    // Takes the first common name if it fits the 512-byte buffer; when it is missing or too long,
    // falls back to the whole distinguished name, and to an empty string if even that cannot be
    // had.
    const int found = issuer ? gnutls_x509_crt_get_issuer_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, 0,
                                                                    buffer, &size)
                             : gnutls_x509_crt_get_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, 0, buffer,
                                                             &size);
    if (found == 0)
        return std::string(buffer, size);
    gnutls_datum_t whole{};
    if ((issuer ? gnutls_x509_crt_get_issuer_dn3(certificate, &whole, 0)
                : gnutls_x509_crt_get_dn3(certificate, &whole, 0)) != 0)
        return {};
    std::string text(reinterpret_cast<const char*>(whole.data), whole.size);
    gnutls_free(whole.data);
    return text;
}

// A certificate a server can accept as the user's: not an authority, allowed to sign, valid now.
bool identifiesAUser(gnutls_x509_crt_t certificate)
{
    unsigned critical = 0;
    // A positive result marks an authority, which is not offered as the user's.
    if (gnutls_x509_crt_get_ca_status(certificate, &critical) > 0)
        return false;
    unsigned usage = 0;
    // A certificate without a key usage extension passes this check; one that has it must allow
    // digital signatures and must not sign certificates.
    if (gnutls_x509_crt_get_key_usage(certificate, &usage, &critical) >= 0) {
        if (usage & GNUTLS_KEY_KEY_CERT_SIGN)
            return false;
        if (!(usage & GNUTLS_KEY_DIGITAL_SIGNATURE))
            return false;
    }
    const std::time_t now = std::time(nullptr);
    // Both dates are inclusive and are compared with the clock in seconds.
    return gnutls_x509_crt_get_activation_time(certificate) <= now &&
           now <= gnutls_x509_crt_get_expiration_time(certificate);
}

std::string dateOf(std::time_t time)
{
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[16];
    // The ten characters of year-month-day and the NUL fit in sixteen.
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// The private key that goes with a certificate sits on the same token under the same id.
std::string keyUriFor(std::string uri)
{
    const std::string certType = "type=cert";
    // For example, ...;id=%01;type=cert becomes ...;id=%01;type=private, and a URI with no
    // type=cert gets ;type=private appended.
    if (auto at = uri.find(certType); at != std::string::npos)
        uri.replace(at, certType.size(), "type=private");
    else
        uri += ";type=private";
    return uri;
}

}  // namespace

std::vector<ClientCertificate> findClientCertificates()
{
    // GnuTLS loads p11-kit's modules on first use; the lock keeps two look-ups from doing so at once.
    static std::mutex lock;
    std::lock_guard guard(lock);

    std::vector<ClientCertificate> found;
    gnutls_pkcs11_obj_t* objects = nullptr;
    unsigned count = 0;
    // A failed listing gives an empty list, not an error.
    if (gnutls_pkcs11_obj_list_import_url4(&objects, &count, "pkcs11:", GNUTLS_PKCS11_OBJ_FLAG_CRT) < 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        gnutls_x509_crt_t certificate = nullptr;
        char* uri = nullptr;
        if (gnutls_x509_crt_init(&certificate) == 0 &&
            gnutls_x509_crt_import_pkcs11(certificate, objects[i]) == 0 && identifiesAUser(certificate) &&
            gnutls_pkcs11_obj_export_url(objects[i], GNUTLS_PKCS11_URL_GENERIC, &uri) == 0) {
            unsigned tokenFlags = 0;
            const bool locked = gnutls_pkcs11_token_get_flags(uri, &tokenFlags) == 0 &&
                                (tokenFlags & GNUTLS_PKCS11_TOKEN_USER_PIN_LOCKED);
            found.push_back({distinguishedNamePart(certificate, false), distinguishedNamePart(certificate, true),
                             dateOf(gnutls_x509_crt_get_expiration_time(certificate)), uri, keyUriFor(uri),
                             locked});
        }
        // Runs for every object, kept or skipped; uri and certificate may still be null here after
        // an early failure.
        gnutls_free(uri);
        if (certificate)
            gnutls_x509_crt_deinit(certificate);
        gnutls_pkcs11_obj_deinit(objects[i]);
    }
    gnutls_free(objects);
    return found;
}

}  // namespace tavimor::browser::webkit
