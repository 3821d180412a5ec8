#pragma once
// A browser for the logic around it: records each call, answers on a later loop iteration (as the
// engine does), and can fail or hold back any step. Its surface is a plain label, made when first
// asked for (a window test's display must be open by then); on Windows a static text placed in the
// window's browser card.

#include "browser/browser_controller.h"
#include "toolkit/pending.h"

#if defined(_WIN32)
#include "browser/windows_surface.h"
#else
#include <gtkmm/label.h>
#endif

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavimor::testing {

class FakeBrowserController final : public browser::BrowserController {
public:
    // What the fake saw, shared so that a test can read it after the fake is gone.
    struct Record {
        std::vector<std::string> calls;
        // A call made while the previous one had not answered yet.
        std::vector<std::string> overlapping;
        bool destroyed = false;
        std::vector<std::string> callsAfterDestruction;
    };

    explicit FakeBrowserController(std::shared_ptr<Record> record = std::make_shared<Record>())
        : record_(std::move(record))
    {
    }
    ~FakeBrowserController() override
    {
        record_->destroyed = true;
        // Like the engine's controller, a browser that goes answers whatever it still holds, so
        // that nobody waits for ever: held steps succeed (nobody may act on them any more), and
        // whoever asked to close hears no.
        for (auto& [step, answer] : held_)
            if (answer)
                answer->completer.complete();
        for (auto& request : std::exchange(closeRequests_, {}))
            request.complete(false);
    }

    // The step named `step` ("initialize", "setBackgroundColor", "setPopupWindowPolicy", "loadUrl")
    // fails with this message.
    void failStep(const std::string& step, const std::string& message) { failures_[step] = message; }
    // initialize() succeeds without creating a browser: the flag stays unset.
    void initializeWithoutBrowser() { initializeWithoutBrowser_ = true; }
    // The step's answer waits until release(step).
    void holdStep(const std::string& step) { held_[step]; }
    void release(const std::string& step)
    {
        auto it = held_.find(step);
        if (it != held_.end() && it->second)
            answerLater(*it->second, step);
        held_.erase(step);
    }
    bool isHeld(const std::string& step) const
    {
        auto it = held_.find(step);
        return it != held_.end() && it->second.has_value();
    }

    const Record& record() const { return *record_; }

    tk::Pending<void> initialize() override
    {
        return call("initialize", "initialize", [this] {
            if (!initializeWithoutBrowser_)
                initialized_ = true;
        });
    }
    bool isInitialized() const override { return initialized_; }
    tk::Pending<void> setBackgroundColor(std::uint32_t argb) override
    {
        return call("setBackgroundColor", "setBackgroundColor(" + std::to_string(argb) + ")");
    }
    // Recorded by the policy's code.
    tk::Pending<void> setPopupWindowPolicy(browser::PopupWindowPolicy policy) override
    {
        return call("setPopupWindowPolicy", "setPopupWindowPolicy(" + std::to_string(static_cast<int>(policy)) + ")");
    }
    tk::Pending<void> loadUrl(const std::string& address) override
    {
        return call("loadUrl", "loadUrl(" + address + ")");
    }
    tk::EventStream<browser::PageLoadState>& loadingState() override { return loadingState_; }
#if defined(_WIN32)
    class FakeSurface final : public browser::WindowsSurface {
    public:
        ~FakeSurface() override
        {
            if (window_ && IsWindow(window_))
                DestroyWindow(window_);
        }
        void place(HWND host, const RECT& bounds) override
        {
            if (!window_ || !IsWindow(window_))
                window_ = CreateWindowExW(0, L"STATIC", L"fake page", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_CENTER,
                                          0, 0, 0, 0, host, nullptr, GetModuleHandleW(nullptr), nullptr);
            MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
        }
        void focus() override
        {
            if (window_)
                SetFocus(window_);
        }
        HWND handle() const { return window_; }

    private:
        HWND window_ = nullptr;
    };
    browser::BrowserSurface& surface() override { return surface_; }
#else
    Gtk::Widget& surface() override
    {
        if (!surface_)
            surface_ = std::make_unique<Gtk::Label>("fake page");
        return *surface_;
    }
#endif
    void setPermissionHandler(browser::PermissionHandler handler) override { handler_ = std::move(handler); }
    void setPermissionWithdrawalHandler(browser::PermissionWithdrawalHandler) override {}
    const browser::PermissionHandler& permissionHandler() const { return handler_; }

    // The user's actions on the page: recorded, nothing else.
    void reload() override { record_->calls.push_back("reload"); }
    void reloadBypassingCache() override { record_->calls.push_back("reloadBypassingCache"); }
    void goBack() override { record_->calls.push_back("goBack"); }
    void goForward() override { record_->calls.push_back("goForward"); }
    void zoomIn() override { record_->calls.push_back("zoomIn"); }
    void zoomOut() override { record_->calls.push_back("zoomOut"); }
    void resetZoom() override { record_->calls.push_back("resetZoom"); }
    double zoomLevel() const override { return 1.0; }
    void print() override { record_->calls.push_back("print"); }
    void find(const std::string& text, std::function<void(unsigned)>) override
    {
        record_->calls.push_back("find(" + text + ")");
    }
    void findNext() override { record_->calls.push_back("findNext"); }
    void findPrevious() override { record_->calls.push_back("findPrevious"); }
    void finishFind() override { record_->calls.push_back("finishFind"); }
    tk::EventStream<browser::DownloadStatus>& downloads() override { return downloads_; }
    void cancelDownload(std::uint64_t) override { record_->calls.push_back("cancelDownload"); }
    tk::EventStream<browser::PageNotice>& notices() override { return notices_; }
    tk::EventStream<std::string>& foreignOrigin() override { return foreignOrigin_; }
    tk::Pending<void> loadFrontEnd() override { return call("loadFrontEnd", "loadFrontEnd"); }

    // Closing the page, and full screen. A close request waits until the test answers it, as a
    // page's beforeunload handler does; the page's full screen is what the test emits.
    tk::Pending<bool> requestClose() override
    {
        record_->calls.push_back("requestClose");
        if (!initialized_)
            return tk::Pending<bool>::failed(browser::BrowserError("no browser"));
        closeRequests_.emplace_back();
        return closeRequests_.back().pending();
    }
    void setLeaveConfirmationHandler(browser::LeaveConfirmationHandler handler) override
    {
        leaveConfirmation_ = std::move(handler);
    }
    void setUnresponsivePageHandler(browser::UnresponsivePageHandler ask,
                                    browser::UnresponsivePageWithdrawal withdraw) override
    {
        unresponsiveAsk_ = std::move(ask);
        unresponsiveWithdrawal_ = std::move(withdraw);
    }
    const browser::UnresponsivePageHandler& unresponsivePageHandler() const { return unresponsiveAsk_; }
    const browser::UnresponsivePageWithdrawal& unresponsivePageWithdrawal() const { return unresponsiveWithdrawal_; }
    tk::EventStream<bool>& pageFullScreen() override { return pageFullScreen_; }
    // What the page captures is what the test emits; stopping it is recorded.
    tk::EventStream<browser::MediaCapture>& mediaCapture() override { return mediaCapture_; }
    void stopMediaCapture() override { record_->calls.push_back("stopMediaCapture"); }
    // Answers every close request still waiting: true as a page that agreed to go.
    void answerCloseRequests(bool agreed)
    {
        for (auto& request : std::exchange(closeRequests_, {}))
            request.complete(agreed);
    }
    std::size_t waitingCloseRequests() const { return closeRequests_.size(); }
    const browser::LeaveConfirmationHandler& leaveConfirmationHandler() const { return leaveConfirmation_; }

private:
    struct Answer {
        tk::Completer<void> completer;
        std::function<void()> onSuccess;
    };

    tk::Pending<void> call(const std::string& step, const std::string& description,
                           std::function<void()> onSuccess = {})
    {
        if (record_->destroyed)
            record_->callsAfterDestruction.push_back(description);
        if (inFlight_ > 0)
            record_->overlapping.push_back(description);
        record_->calls.push_back(description);
        Answer answer{tk::Completer<void>(), std::move(onSuccess)};
        auto pending = answer.completer.pending();
        // Like the engine: nothing works before a browser exists.
        if (step != "initialize" && !initialized_ && !failures_.count(step))
            failures_[step] = "no browser";
        ++inFlight_;
        if (auto it = held_.find(step); it != held_.end())
            it->second = std::move(answer);
        else
            answerLater(answer, step);
        return pending;
    }

    void answerLater(Answer answer, const std::string& step)
    {
        std::optional<std::string> failure;
        if (auto it = failures_.find(step); it != failures_.end())
            failure = it->second;
        std::weak_ptr<int> alive = alive_;
        tk::postToLoop([this, alive, answer = std::move(answer), failure] {
            // A browser that is gone still answers; nobody may act on the answer any more.
            if (!alive.lock())
                return answer.completer.complete();
            --inFlight_;
            if (failure)
                return answer.completer.fail(browser::BrowserError(*failure));
            if (answer.onSuccess)
                answer.onSuccess();
            answer.completer.complete();
        });
    }

    std::shared_ptr<Record> record_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::map<std::string, std::string> failures_;
    std::map<std::string, std::optional<Answer>> held_;
    bool initialized_ = false;
    bool initializeWithoutBrowser_ = false;
    int inFlight_ = 0;
    tk::EventStream<browser::PageLoadState> loadingState_;
    tk::EventStream<browser::DownloadStatus> downloads_;
    tk::EventStream<browser::PageNotice> notices_;
    tk::EventStream<std::string> foreignOrigin_;
    browser::PermissionHandler handler_;
#if defined(_WIN32)
    FakeSurface surface_;
#else
    std::unique_ptr<Gtk::Widget> surface_;
#endif
    std::vector<tk::Completer<bool>> closeRequests_;
    browser::LeaveConfirmationHandler leaveConfirmation_;
    browser::UnresponsivePageHandler unresponsiveAsk_;
    browser::UnresponsivePageWithdrawal unresponsiveWithdrawal_;
    tk::EventStream<bool> pageFullScreen_;
    tk::EventStream<browser::MediaCapture> mediaCapture_;
};

}  // namespace tavimor::testing
