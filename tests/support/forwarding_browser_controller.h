/*
 * Wraps a browser controller it owns and hands each call below straight to it, returning its
 * pending results, event streams and surface unchanged, so waiting on them here is waiting on the
 * wrapped controller. No state is kept beside the wrapped pointer, so the wrapper adds no call
 * order of its own. A derived test double overrides a virtual to intercept a call and can still
 * reach the wrapped controller through target(). The wrapped controller is destroyed together with
 * the wrapper.
 */
#pragma once
// A browser that passes every call on to another one (usually the real engine). A test derives
// from it and overrides only what it watches or changes; everything else reaches the engine, so
// the keys, find and zoom keep working under the double.

#include "browser/browser_controller.h"

#include <memory>
#include <string>
#include <utility>

namespace tavimor::testing {

class ForwardingBrowserController : public browser::BrowserController {
public:
    // The wrapper takes sole ownership; `target` must be non-null, since every method dereferences
    // it without checking.
    explicit ForwardingBrowserController(std::unique_ptr<browser::BrowserController> target)
        : target_(std::move(target))
    {
    }

    // The wrapped pending is passed through as is, so isInitialized() reflects the wrapped
    // controller's state even when a subclass intercepts this call.
    tk::Pending<void> initialize() override { return target_->initialize(); }
    bool isInitialized() const override { return target_->isInitialized(); }
    tk::Pending<void> setBackgroundColor(std::uint32_t argb) override { return target_->setBackgroundColor(argb); }
    tk::Pending<void> setPopupWindowPolicy(browser::PopupWindowPolicy policy) override
    {
        return target_->setPopupWindowPolicy(policy);
    }
    tk::Pending<void> loadUrl(const std::string& address) override { return target_->loadUrl(address); }
    // Returns the wrapped controller's own stream by reference: subscribing here subscribes there,
    // and events the wrapped controller emits reach those subscribers.
    tk::EventStream<browser::PageLoadState>& loadingState() override { return target_->loadingState(); }
    // The same widget the wrapped controller shows, not a copy, so placing it places the wrapped
    // browser's page.
    Gtk::Widget& surface() override { return target_->surface(); }
    void setPermissionHandler(browser::PermissionHandler handler) override
    {
        // The handler moves into the wrapped controller, which calls it directly, past any
        // override in a subclass.
        target_->setPermissionHandler(std::move(handler));
    }
    void setPermissionWithdrawalHandler(browser::PermissionWithdrawalHandler handler) override
    {
        target_->setPermissionWithdrawalHandler(std::move(handler));
    }
    tk::EventStream<browser::DownloadStatus>& downloads() override { return target_->downloads(); }
    void cancelDownload(std::uint64_t id) override { target_->cancelDownload(id); }
    tk::EventStream<browser::PageNotice>& notices() override { return target_->notices(); }
    tk::EventStream<std::string>& foreignOrigin() override { return target_->foreignOrigin(); }
    tk::Pending<void> loadFrontEnd() override { return target_->loadFrontEnd(); }
    void reload() override { target_->reload(); }
    void reloadBypassingCache() override { target_->reloadBypassingCache(); }
    void goBack() override { target_->goBack(); }
    void goForward() override { target_->goForward(); }
    void zoomIn() override { target_->zoomIn(); }
    void zoomOut() override { target_->zoomOut(); }
    void resetZoom() override { target_->resetZoom(); }
    double zoomLevel() const override { return target_->zoomLevel(); }
    void print() override { target_->print(); }
    void find(const std::string& text, std::function<void(unsigned matches)> onResult) override
    {
        // The wrapped controller calls `onResult` with its match count.
        target_->find(text, std::move(onResult));
    }
    void findNext() override { target_->findNext(); }
    void findPrevious() override { target_->findPrevious(); }
    void finishFind() override { target_->finishFind(); }

    // Closing the page, and full screen.
    tk::Pending<bool> requestClose() override { return target_->requestClose(); }
    void setLeaveConfirmationHandler(browser::LeaveConfirmationHandler handler) override
    {
        target_->setLeaveConfirmationHandler(std::move(handler));
    }
    void setUnresponsivePageHandler(browser::UnresponsivePageHandler ask,
                                    browser::UnresponsivePageWithdrawal withdraw) override
    {
        target_->setUnresponsivePageHandler(std::move(ask), std::move(withdraw));
    }
    tk::EventStream<bool>& pageFullScreen() override { return target_->pageFullScreen(); }
    tk::EventStream<browser::MediaCapture>& mediaCapture() override { return target_->mediaCapture(); }
    void stopMediaCapture() override { target_->stopMediaCapture(); }

    // Lets an override record a call and then reach the real method; const only for the pointer,
    // so the controller returned is still mutable.
    browser::BrowserController& target() const { return *target_; }

private:
    std::unique_ptr<browser::BrowserController> target_;
};

}  // namespace tavimor::testing
