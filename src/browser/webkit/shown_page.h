#pragma once
// What the view shows: the page itself, the engine's error page, or one of the backend's own pages
// (error_pages.h). Free of engine headers: the backend's window tests read it too.

namespace tavimor::browser::webkit {

enum class ShownPage {
    nothing, page, engineErrorPage, noAnswerPage, webProcessEndedPage, noCertificatePage,
    unreachablePage, unknownHostPage, blockedPortPage, untrustedCertificatePage, networkFailedPage,
    loadFailedPage, cardLockedPage, openElsewherePage, diskFullPage, folderNotWritablePage
};

}  // namespace tavimor::browser::webkit
