/*
 * Holds one pinned certificate and decides whether a server certificate that the system's store
 * refused is trusted through it. The constructor reads the PEM, then builds a certificate database
 * whose only anchor is the pin. trusts checks the host and the pin's dates, then accepts either
 * the pin itself or a chain verified against that database.
 */
#include "browser/webkit/pinned_certificate.h"

#include "browser/browser_controller.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace tavimor::browser::webkit {

namespace {

std::string messageOf(GError* error)
{
    // Takes ownership of the error and frees it, so a caller passes each error here once; a null
    // error gives a fixed text.
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// GIO makes certificate databases from files only. The pin is embedded in the program and
// nothing of the program's own is written to disk, so the file is an anonymous one in memory,
// read through its /proc path while the database is made.
tk::GRef<GTlsDatabase> databaseWithAnchor(GTlsCertificate* anchor)
{
    gchar* pem = nullptr;
    g_object_get(anchor, "certificate-pem", &pem, nullptr);
    const std::string text = pem ? pem : "";
    g_free(pem);
    // MFD_CLOEXEC keeps the descriptor out of any process started later.
    const int descriptor = memfd_create("tavimor-pinned-certificate", MFD_CLOEXEC);
    if (descriptor < 0)
        throw BrowserError(std::string("cannot hold the trusted certificate: ") + std::strerror(errno));
    // A short write counts as failure, and then no database is made from a partial file.
    const bool written = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    GError* error = nullptr;
    tk::GRef<GTlsDatabase> database;
    if (written) {
        const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
        database = tk::GRef<GTlsDatabase>::adopt(g_tls_file_database_new(path.c_str(), &error));
    }
    // Closed on both paths, before any throw.
    close(descriptor);
    if (!database)
        throw BrowserError("cannot verify against the trusted certificate: " +
                           (written ? messageOf(error) : std::string("it could not be held")));
    return database;
}

}  // namespace

PinnedCertificate::PinnedCertificate(const std::string& pem, std::string host) : host_(std::move(host))
{
    GError* error = nullptr;
    pin_ = tk::GRef<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(pem.c_str(), -1, &error));
    if (!pin_)
        throw BrowserError("the trusted certificate cannot be read: " + messageOf(error));
    anchor_ = databaseWithAnchor(pin_.get());
}

bool PinnedCertificate::withinDates() const
{
    GDateTime* notBefore = g_tls_certificate_get_not_valid_before(pin_.get());
    GDateTime* notAfter = g_tls_certificate_get_not_valid_after(pin_.get());
    GDateTime* now = g_date_time_new_now_utc();
    // Both bounds are inclusive, and a certificate missing either date counts as outside them.
    const bool within = notBefore && notAfter && g_date_time_compare(notBefore, now) <= 0 &&
                        g_date_time_compare(now, notAfter) <= 0;
    g_date_time_unref(now);
    if (notBefore)
        g_date_time_unref(notBefore);
    if (notAfter)
        g_date_time_unref(notAfter);
    return within;
}

bool PinnedCertificate::trusts(GTlsCertificate* peer, const std::string& host) const
{
    // Host names are compared regardless of ASCII case; a pin outside its dates trusts nothing,
    // not even a peer identical to itself.
    if (!peer || g_ascii_strcasecmp(host.c_str(), host_.c_str()) != 0 || !withinDates())
        return false;
    if (g_tls_certificate_is_same(peer, pin_.get()))
        return true;
    // This connectable gives the host name the chain is verified for; port 443 only completes the
    // address.
    auto identity = tk::GRef<GSocketConnectable>::adopt(g_network_address_new(host_.c_str(), 443));
    GError* error = nullptr;
    const GTlsCertificateFlags problems =
        g_tls_database_verify_chain(anchor_.get(), peer, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    if (error) {
        g_clear_error(&error);
        return false;
    }
    // Any problem flag set, such as expiry or a name mismatch, refuses the certificate.
    return problems == 0;
}

}  // namespace tavimor::browser::webkit
