/*
 * Drives home::MyHomePageState without a display. Its setup hands out a FakeBrowserController that
 * writes into the shared `record`, plus a prompt that answers nothing, and its rebuild callback
 * counts requests. Tests set configure, askToLeave, closeDeadline and onRebuildRequested before
 * insertPage, because setup() copies or captures them when the page is created. The constructor
 * swaps in an unhandled-error reporter that collects messages into `errors`. The destructor
 * restores the previous one only after the page state is gone.
 */
#pragma once
// The home page's state driven without a display: created with a fake browser, its rebuild
// requests counted, unhandled asynchronous errors collected.

#include "home/home_page_state.h"
#include "support/fake_browser_controller.h"
#include "toolkit/pending.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavimor::testing {

inline constexpr const char* kTestFrontend = "https://front.test/";

// Answers nothing: these tests never see a permission request.
class UnusedPrompt final : public browser::PermissionPrompt {
public:
    tk::Pending<browser::PermissionDecision> ask(tk::NavigationRoot&, browser::PermissionKind,
                                                 const std::string&) override
    {
        // Resolves at once with PermissionDecision::none.
        return tk::Pending<browser::PermissionDecision>::ready(browser::PermissionDecision::none);
    }
    void withdrawAll() override {}
};

class HomePageFixture {
public:
    HomePageFixture()
    {
        previousReporter_ = tk::setUnhandledErrorReporter([this](const std::string& message) {
            errors.push_back(message);
        });
    }
    ~HomePageFixture()
    {
        // The state goes first: errors it reports while going still land in `errors`, and its
        // rebuild callback captures this fixture.
        state.reset();
        tk::setUnhandledErrorReporter(previousReporter_);
    }

    home::HomePageSetup setup()
    {
        return {
            .createBrowser =
                [this] {
                    auto fake = std::make_unique<FakeBrowserController>(record);
                    browser = fake.get();
                    ++browsersCreated;
                    if (configure)
                        configure(*fake);
                    return fake;
                },
            .createPrompt = [] { return std::make_unique<UnusedPrompt>(); },
            .frontendAddress = kTestFrontend,
            .askToLeave = askToLeave,
            .closeDeadline = closeDeadline,
        };
    }

    // Creates the page's state and starts it, as the page does: initState runs now.
    void insertPage()
    {
        // Each rebuild request is counted first, then passed to onRebuildRequested, which may call
        // build() from inside the callback.
        state = std::make_unique<home::MyHomePageState>(setup(), [this] {
            ++rebuildRequests;
            if (onRebuildRequested)
                onRebuildRequested();
        });
        state->initState();
    }

    home::PageView build() const { return state->build(); }

    std::function<void(FakeBrowserController&)> configure;
    std::function<tk::Pending<bool>(tk::NavigationRoot&)> askToLeave;
    std::chrono::milliseconds closeDeadline = home::kCloseDeadline;
    std::function<void()> onRebuildRequested;
    // Shared, so the calls stay readable even after the fake controller is destroyed along with
    // the page state.
    std::shared_ptr<FakeBrowserController::Record> record = std::make_shared<FakeBrowserController::Record>();
    FakeBrowserController* browser = nullptr;  // owned by the page state
    int browsersCreated = 0;
    std::unique_ptr<home::MyHomePageState> state;
    int rebuildRequests = 0;
    std::vector<std::string> errors;

private:
    tk::UnhandledErrorReporter previousReporter_;
};

inline bool showsLoadingFace(const home::PageView& view)
{
    return view.body.face == home::PageFace::loading;
}

}  // namespace tavimor::testing
