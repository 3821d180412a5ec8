#pragma once
// The WebKitGTK implementation of BrowserController.

#include "browser/browser_controller.h"
#include "browser/webkit/client_certificate_requests.h"
#include "browser/webkit/close_requests.h"
#include "browser/webkit/engine_quirks.h"
#include "browser/webkit/downloads.h"
#include "browser/webkit/error_pages.h"
#include "browser/webkit/file_drops.h"
#include "browser/webkit/held_leave_question.h"
#include "browser/webkit/held_permission_request.h"
#include "browser/webkit/link_routing.h"
#include "browser/webkit/navigation_life.h"
#include "browser/webkit/media_capture.h"
#include "browser/webkit/navigation_away.h"
#include "browser/webkit/notification_clicks.h"
#include "browser/webkit/page_full_screen.h"
#include "browser/webkit/pinned_certificate.h"
#include "browser/webkit/script_dialogs.h"
#include "browser/webkit/spell_checking.h"
#include "browser/webkit/shown_page.h"
#include "browser/webkit/storage_claim.h"
#include "browser/webkit/stuck_page_watch.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/scoped_timer.h"

#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <memory>
#include <vector>

namespace tavimor::browser::webkit {

class WebKitBrowserController final : public BrowserController, public tk::AsyncOwner {
public:
    explicit WebKitBrowserController(BrowserOptions options);
    ~WebKitBrowserController() override;

    tk::Pending<void> initialize() override;
    bool isInitialized() const override { return initialized_; }
    tk::Pending<void> setBackgroundColor(std::uint32_t argb) override;
    tk::Pending<void> setPopupWindowPolicy(PopupWindowPolicy policy) override;
    tk::Pending<void> loadUrl(const std::string& address) override;
    tk::EventStream<PageLoadState>& loadingState() override { return loadingState_; }
    Gtk::Widget& surface() override;
    void setPermissionHandler(PermissionHandler handler) override { permissionHandler_ = std::move(handler); }
    void setPermissionWithdrawalHandler(PermissionWithdrawalHandler handler) override
    {
        permissionWithdrawal_ = std::move(handler);
    }
    tk::EventStream<DownloadStatus>& downloads() override { return downloads_; }
    void cancelDownload(std::uint64_t id) override;
    tk::EventStream<PageNotice>& notices() override { return notices_; }
    tk::EventStream<std::string>& foreignOrigin() override { return foreignOrigin_; }
    tk::Pending<void> loadFrontEnd() override;

    void reload() override;
    void reloadBypassingCache() override;
    void goBack() override;
    void goForward() override;
    void zoomIn() override;
    void zoomOut() override;
    void resetZoom() override;
    double zoomLevel() const override;
    void print() override;
    void find(const std::string& text, std::function<void(unsigned matches)> onResult) override;
    void findNext() override;
    void findPrevious() override;
    void finishFind() override;

    // Closing the page, and full screen.
    tk::Pending<bool> requestClose() override;
    void setLeaveConfirmationHandler(LeaveConfirmationHandler handler) override
    {
        leaveConfirmation_ = std::move(handler);
    }
    void setUnresponsivePageHandler(UnresponsivePageHandler ask, UnresponsivePageWithdrawal withdraw) override
    {
        unresponsiveAsk_ = std::move(ask);
        unresponsiveWithdrawal_ = std::move(withdraw);
    }
    tk::EventStream<bool>& pageFullScreen() override { return pageFullScreen_; }
    tk::EventStream<MediaCapture>& mediaCapture() override { return mediaCapture_; }
    void stopMediaCapture() override;

    // What the view shows, for the backend's own window tests (see testing_access.h).
    ShownPage shown() const { return navigation_.shown(); }
    std::string title() const;
    std::string address() const;
    std::size_t heldPermissionRequests() const { return outstanding_.size(); }
    bool trustsOnTlsErrors() const;
    WebKitNetworkSession* networkSession() const { return session_.get(); }

private:
    void createView();
    void connectSignals();
    void onLoadChanged(WebKitLoadEvent event);
    // Feeds the navigation's life and does what it says; whether one of our pages was loaded.
    bool onNavigationEvent(NavigationLife::Event event);
    bool onLoadFailed(const char* failingAddress, GError* error);
    void onWebProcessTerminated(WebKitWebProcessTerminationReason reason);
    void onNavigationTimedOut();
    void startWatchdog();
    void stopWatchdog();
    // Shows one of the backend's own error pages: a short plain page saying what happened, with a
    // button that loads `address` (the address that failed) again. `event` is what asks for it
    // (a failed load, or something else that ended the page); whether the page was loaded.
    bool showOwnErrorPage(ErrorPageKind kind, const std::string& address,
                          NavigationLife::Event event = NavigationLife::Event::ownPageAsked);
    void loadOwnErrorPage();
    void reloadWith(void (*engineReload)(WebKitWebView*));
    GtkWidget* onCreate(WebKitNavigationAction* action);
    bool onLoadFailedWithTlsErrors(const char* failingAddress, GTlsCertificate* peer);
    bool onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

    // ---- Leaving the page for another site ----
    // The engine does not ask the page's beforeunload handlers before a navigation to another site
    // (quirks::skipsBeforeUnload). Such a navigation of the main frame that the user started is
    // held at its response, the one point where the engine says whether a navigation is the main
    // frame's (a frame's own links leave the page where it is), while the page's handlers are run
    // and, when one asks, the user is asked the same "leave this page?" question. It goes on when
    // the page has no objection or the user agrees, and goes nowhere otherwise.
    //
    // Notes a navigation the user started toward another site (in the main frame or a frame).
    void noteNavigationAway(WebKitNavigationAction* action);
    // Holds `decision` when it is the response of such a navigation for the main frame.
    bool holdUntilThePageAgrees(WebKitResponsePolicyDecision* decision);
    // Runs the page's handlers, then asks the user if one asks to stay, for the held navigation
    // `ticket`.
    tk::Pending<void> askBeforeLeaving(std::uint64_t ticket);
    // After each commit: tells the stream when the main frame moved between the front end's
    // origin and another one.
    void noteCommittedOrigin();
    bool onPermissionRequest(WebKitPermissionRequest* request);
    tk::Pending<void> askInTurn(std::uint64_t id, std::vector<PermissionKind> kinds, std::size_t next,
                                std::string address, bool userInitiated);
    void settle(std::uint64_t id, PermissionDecision decision);
    void withdrawPermissionRequests();
    bool recentUserInput() const;
    // The window that shows the view, for the dialogs about its page (nullptr: none yet).
    GtkWindow* pageWindow() const;
    // The page's print(): shown unless the page printed already with no user input since.
    void onPagePrint();
    void closePopups();
    void presentWindow();

    // Shows the page that says why the front end is not loaded, when the folders cannot keep what
    // it stores; false when they can.
    bool showsStorageRefusal();

    BrowserOptions options_;
    // The folders, locked for this run, for as long as the view may write to them.
    std::unique_ptr<StorageClaim> storage_;
    tk::GRef<WebKitNetworkSession> session_;
    tk::GRef<WebKitWebView> view_;
    std::unique_ptr<quirks::TabOutOfThePage> tabOutOfThePage_;
    // What leaves the window: hand-offs, refused windows' rows, which downloads a user action lets.
    std::unique_ptr<OutwardLinks> outwardLinks_;
    std::vector<tk::ScopedSignal> signals_;
    tk::EventStream<PageLoadState> loadingState_;
    tk::EventStream<DownloadStatus> downloads_;
    tk::EventStream<PageNotice> notices_;
    tk::EventStream<std::string> foreignOrigin_;
    std::string frontendOrigin_;
    std::string shownForeignOrigin_;
    std::unique_ptr<SessionDownloads> sessionDownloads_;
    std::unique_ptr<SpellCheckingAfterFirstLoad> spellChecking_;
    // Set when initialise completes, not when the view is made: until its result is delivered the
    // browser counts as starting, as it would with an engine that starts asynchronously.
    bool initialized_ = false;
    PopupWindowPolicy popupPolicy_ = PopupWindowPolicy::deny;
    std::vector<GtkWindow*> popups_;

    // The address the user would want back after a failure: the latest one the view navigated to
    // that was not one of our own error pages.
    std::string lastAddress_;
    // What loadAddress() asked for, when the main-frame navigation underway is that (its address,
    // and whether the engine's quirk for refused ports applies to it).
    quirks::AskedLoad askedLoad_;
    // The main-frame navigation's life: its phase, and which page shows.
    NavigationLife navigation_;
    // The page of ours asked for last, loaded when the navigation's life says so.
    struct OwnPageRequest {
        ErrorPageKind kind = ErrorPageKind::loadFailed;
        std::string address;
    } ownPageRequest_;
    quirks::LoadsAfterFailure loadsAfterFailure_;
    tk::ScopedTimer watchdog_;
    std::function<void(unsigned)> findResult_;
    NotificationClicks notificationClicks_{[this] { presentWindow(); }};
    ClientCertificateRequests clientCertificates_{
        [this] { return pageWindow(); },
        [this](ClientCertificateRequests::Refusal why) {
            showOwnErrorPage(why == ClientCertificateRequests::Refusal::cardLocked ? ErrorPageKind::cardLocked
                                                                                  : ErrorPageKind::noCertificate,
                             lastAddress_);
        },
        // The server is waiting for the user's answer again: the watchdog goes on with its wait.
        [this] { onNavigationEvent(NavigationLife::Event::userAnswered); }};

    // The certificate trusted for the front end's host beyond the system's store, if any. A
    // certificate it vouches for is allowed for the host and the refused page loaded again, as
    // part of the same navigation; the certificate refused last, until it is allowed.
    std::unique_ptr<PinnedCertificate> pin_;
    tk::GRef<GTlsCertificate> trustedPeer_;
    std::string trustedPeerAddress_;
    gulong tlsErrorsHandler_ = 0;

    PermissionHandler permissionHandler_;
    PermissionWithdrawalHandler permissionWithdrawal_;
    // The main frame's document as committed, which is the one that asks for permissions:
    // webkit_web_view_get_uri() already follows a navigation that is only pending.
    std::string committedAddress_;
    std::map<std::uint64_t, std::unique_ptr<HeldPermissionRequest>> outstanding_;
    std::uint64_t nextRequestId_ = 1;
    std::int64_t lastUserInputUs_ = 0;

    // ---- Error pages: trying again by itself, pages that stop responding ----
    // While an error page shows for a failure that may pass (the network or the service coming
    // back), the address is loaded again after a pause that doubles with each failure in a row, or
    // at once when the network changes. Any navigation stops the wait; a page that loads, or the
    // user's own navigation, starts the pauses from the first again.
    bool showsOwnErrorPage() const;
    void scheduleRetry(std::chrono::milliseconds delay, std::string address);
    void retryNow();
    void cancelRetry();
    void resetRetryPause();
    // ---- A page that stops responding: the user decides (stuck_page_watch.h) ----
    void onResponsivenessChanged();
    void onQuietPeriodOver();
    void onStuckPageEvent(StuckPageWatch::Event event);
    tk::Pending<void> askAboutStuckPage();
    void withdrawStuckPageQuestion();
    // Whether the page waits on one of the program's or the engine's own dialogs: the time is the
    // user's, and the page is not stuck.
    bool pageWaitsOnDialog() const;
    void endStuckWebProcess();

    // ---- Printing ----
    // The print dialog is the program's, answered from the loop; the engine prints once it is.
    void showPrintDialog();
    void printWith(GtkPrintUnixDialog* dialog);
    void closePrintDialog();

    std::chrono::milliseconds nextRetryPause_{0};
    std::string retryAddress_;
    tk::ScopedTimer retryTimer_;
    StuckPageWatch stuckPage_;
    tk::ScopedTimer stuckPageTimer_;
    UnresponsivePageHandler unresponsiveAsk_;
    UnresponsivePageWithdrawal unresponsiveWithdrawal_;
    // Which question is open: answers to an older one are not heard.
    std::uint64_t stuckPageQuestion_ = 0;
    bool stuckPageAsking_ = false;
    // The print dialog while it is open (at most one), and the print operations it started.
    GtkWidget* printDialog_ = nullptr;
    // The user input (lastUserInputUs_) the page's latest print() followed: a page that prints
    // again without new input is not shown the dialog again (a loop of print() would otherwise
    // leave nothing but closing the window).
    std::optional<std::int64_t> pagePrintInput_;
    tk::ScopedPosts printPosts_;
    // What runs on the next loop turns on the controller's behalf.
    tk::ScopedPosts posts_;
    // Closing the page, and full screen.
    void connectClosingSignals();
    bool onScriptDialog(WebKitScriptDialog* dialog);
    tk::Pending<void> awaitLeaveAnswer(std::uint64_t id, tk::Pending<bool> answer);
    // Answers the held "leave this page?" question `id` (true: leave), once.
    void answerLeaveQuestion(std::uint64_t id, bool leave);
    // The engine's "close": the page agreed, or the engine stopped waiting for it (engine_quirks.h,
    // pageProcessCaughtUp). Counts once the page's process has caught up (close_requests.h).
    void onEngineClose();
    tk::Pending<void> settleCloseOncePageCaughtUp(std::uint64_t ticket);
    LeaveConfirmationHandler leaveConfirmation_;
    // The page's questions that wait for the handler's answer; the engine's script waits with them.
    std::map<std::uint64_t, std::unique_ptr<HeldLeaveQuestion>> leaveQuestions_;
    std::uint64_t nextLeaveQuestionId_ = 1;
    CloseRequests closeRequests_;
    // The navigation the user started toward another site: noted, held at its response (at most
    // one), until the page and the user agree.
    NavigationAway navigationAway_;
    // The page's alerts, confirms and prompts.
    ScriptDialogs scriptDialogs_{[this] { return pageWindow(); }};
    tk::EventStream<bool> pageFullScreen_;
    std::unique_ptr<PageFullScreen> pageFullScreenGate_;
    tk::EventStream<MediaCapture> mediaCapture_;
    std::unique_ptr<MediaCaptureWatch> mediaCaptureWatch_;
    // Files dropped on the page from other programs (an engine quirk: engine_quirks.h).
    std::unique_ptr<ForeignFileDrops> fileDrops_;
};

}  // namespace tavimor::browser::webkit
