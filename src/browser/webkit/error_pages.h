#pragma once
// The pages the browser shows in place of a page it could not show: one template (error_page.html,
// compiled into the program as a resource) filled with what happened and where.

#include <chrono>
#include <string>

namespace tavimor::browser::webkit {

// Each way a page can fail to show, as the user is told about it.
enum class ErrorPageKind {
    unreachable,        // the connection was refused or the host could not be reached
    unknownHost,        // the host name was not found
    blockedPort,        // the engine refuses to connect to that port
    untrustedCertificate,
    noAnswer,           // the server accepted the request and never answered
    networkFailed,      // any other failure on the way to the server
    loadFailed,         // anything else that kept the page from loading
    webProcessEnded,
    noCertificate,      // the server asked for a client certificate and none was given
    cardLocked,         // the card with the user's certificate is locked after too many wrong PINs
    // The front end is not loaded at all: what it stores could not be kept (storage_claim.h).
    openElsewhere,      // the program runs in another session of the user, with the same folder
    diskFull,           // no room left for what it stores
    folderNotWritable,  // the folder where it is kept cannot be written
};

struct ErrorPageWording {
    const char* heading;
    const char* explanation;
};

ErrorPageWording wordingFor(ErrorPageKind kind);

// Whether the failure may go away by itself (the network or the service coming back), so that
// loading the page again later is worth it. A certificate the browser does not trust, an answer
// the server gave, a blocked port or a page that broke are not.
bool retriesBySelf(ErrorPageKind kind);

// Whether the page has a Reload button. Loading again cannot help where the program has not loaded
// the front end for want of a place to keep what it stores: that takes a new start of the program.
bool offersReload(ErrorPageKind kind);

// The page's HTML. `address` (or the folder, for the pages about the folder) is shown as text; `retryIn` (zero for none) is the pause before the
// browser tries the address again by itself.
std::string errorPageHtml(ErrorPageKind kind, const std::string& address, std::chrono::seconds retryIn);

}  // namespace tavimor::browser::webkit
