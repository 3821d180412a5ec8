#pragma once
// The certificate a build trusts for the front end's host beyond the system's store: the
// certificate authority of a private deployment, or the front end's own certificate.

#include "toolkit/gobject_ref.h"

#include <gio/gio.h>

#include <string>

namespace tavimor::browser::webkit {

class PinnedCertificate {
public:
    // The first certificate of `pem`, trusted for `host` only. Throws BrowserError when it cannot
    // be read.
    PinnedCertificate(const std::string& pem, std::string host);

    GTlsCertificate* certificate() const { return pin_.get(); }
    const std::string& host() const { return host_; }
    // Whether now lies within the pin's validity dates.
    bool withinDates() const;
    // Whether `peer`, which `host` presented and the system's store refused, is trusted through
    // the pin: the host is the pinned one, the pin is within its dates, and `peer` is the pin
    // itself or its chain verifies against the pin as an authority, host name and dates included.
    bool trusts(GTlsCertificate* peer, const std::string& host) const;

private:
    tk::GRef<GTlsCertificate> pin_;
    // The pin as the only anchor of a certificate database, to verify chains against.
    tk::GRef<GTlsDatabase> anchor_;
    std::string host_;
};

}  // namespace tavimor::browser::webkit
