#pragma once
// The WebKitGTK implementation of BrowserController.

#include "browser/browser_controller.h"
#include "browser/webkit/held_permission_request.h"
#include "toolkit/gobject_ref.h"

#include <webkit/webkit.h>

#include <cstdint>
#include <map>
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
    tk::Pending<void> setPopupWindowPolicy(int code) override;
    tk::Pending<void> loadUrl(const std::string& address) override;
    tk::EventStream<PageLoadState>& loadingState() override { return loadingState_; }
    Gtk::Widget& surface() override;
    void setPermissionHandler(PermissionHandler handler) override { permissionHandler_ = std::move(handler); }

private:
    void createView();
    void connectSignals();
    void onLoadChanged(WebKitLoadEvent event);
    void finishNavigation();
    GtkWidget* onCreate(WebKitNavigationAction* action);
    bool onPermissionRequest(WebKitPermissionRequest* request);
    void askInTurn(std::uint64_t id, std::vector<PermissionKind> kinds, std::size_t next, std::string address,
                   bool userInitiated);
    void settle(std::uint64_t id, PermissionDecision decision);
    bool recentUserInput() const;
    void closePopups();

    BrowserOptions options_;
    tk::GRef<WebKitNetworkSession> session_;
    tk::GRef<WebKitWebView> view_;
    std::vector<tk::ScopedSignal> signals_;
    tk::EventStream<PageLoadState> loadingState_;
    // Set when initialise completes, not when the view is made: until its result is delivered the
    // browser counts as starting, as it would with an engine that starts asynchronously.
    bool initialized_ = false;
    bool navigating_ = false;
    PopupWindowPolicy popupPolicy_ = PopupWindowPolicy::deny;
    std::vector<GtkWindow*> popups_;

    PermissionHandler permissionHandler_;
    std::map<std::uint64_t, std::unique_ptr<HeldPermissionRequest>> outstanding_;
    std::uint64_t nextRequestId_ = 1;
    std::int64_t lastUserInputUs_ = 0;
};

}  // namespace tavimor::browser::webkit
