#pragma once
// The home page's state driven without a display: created from the page element with a fake
// browser, its rebuild requests counted, unhandled asynchronous errors collected.

#include "fake_browser_controller.h"
#include "home/home_page.h"
#include "toolkit/pending.h"
#include "toolkit/screen.h"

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
        return tk::Pending<browser::PermissionDecision>::ready(browser::PermissionDecision::none);
    }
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
        slot.reset();
        tk::setUnhandledErrorReporter(previousReporter_);
    }

    std::shared_ptr<const home::MyHomePage> makePage()
    {
        return std::make_shared<const home::MyHomePage>(home::HomePageSetup{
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
        });
    }

    // Inserts the page's state, as the toolkit does: initState runs now.
    void insertPage()
    {
        page = makePage();
        slot = std::make_unique<tk::StateSlot>(page, [this] { ++rebuildRequests; });
    }

    tk::NodePtr build() { return slot->build(); }

    std::function<void(FakeBrowserController&)> configure;
    std::shared_ptr<FakeBrowserController::Record> record = std::make_shared<FakeBrowserController::Record>();
    FakeBrowserController* browser = nullptr;  // owned by the page state
    int browsersCreated = 0;
    std::shared_ptr<const home::MyHomePage> page;
    std::unique_ptr<tk::StateSlot> slot;
    int rebuildRequests = 0;
    std::vector<std::string> errors;

private:
    tk::UnhandledErrorReporter previousReporter_;
};

// The page's body inside its frame (the result of compositeView), with the frame checked on the way.
inline tk::NodePtr bodyOf(const tk::NodePtr& screen)
{
    auto* root = tk::as<tk::AppRoot>(screen);
    if (!root)
        return nullptr;
    auto* frame = tk::as<tk::PageFrame>(root->home);
    if (!frame)
        return nullptr;
    auto* center = tk::as<tk::Center>(frame->body);
    return center ? center->child : nullptr;
}

// The stack of the browser face, or nullptr when the body is something else.
inline const tk::Stack* browserStackOf(const tk::NodePtr& screen)
{
    auto* column = tk::as<tk::Column>(bodyOf(screen));
    if (!column || column->children.size() != 1)
        return nullptr;
    auto* expanded = tk::as<tk::Expanded>(column->children[0]);
    if (!expanded)
        return nullptr;
    auto* card = tk::as<tk::Card>(expanded->child);
    return card ? tk::as<tk::Stack>(card->child) : nullptr;
}

inline bool showsLoadingFace(const tk::NodePtr& screen)
{
    auto* text = tk::as<tk::Text>(bodyOf(screen));
    return text && text->text == "Loading....";
}

}  // namespace tavimor::testing
