#include "browser/webview2/link_routing.h"

#include "browser/address.h"
#include "browser/link_policy.h"
#include "platform/windows/text.h"

#include <memory>
#include <utility>

namespace tavimor::browser::webview2 {

namespace {

template <class Args>
std::string addressOf(Args* args)
{
    LPWSTR uri = nullptr;
    std::string address;
    if (SUCCEEDED(args->get_Uri(&uri)) && uri)
        address = platform::toUtf8(uri);
    CoTaskMemFree(uri);
    return address;
}

template <class Args>
bool byUser(Args* args)
{
    BOOL initiated = FALSE;
    return SUCCEEDED(args->get_IsUserInitiated(&initiated)) && initiated != FALSE;
}

// The origin whose content an address is: a blob: address counts by the origin that made it.
std::string contentOrigin(const std::string& address)
{
    if (addressScheme(address) == "blob")
        return webOrigin(address.substr(5));
    return webOrigin(address);
}

}  // namespace

std::optional<std::uint64_t> downloadPermit(const std::string& address, const std::string& mainAddress,
                                            const std::string& frontendOrigin, const UserAction& action)
{
    const std::string origin = contentOrigin(address);
    const std::string mainOrigin = webOrigin(mainAddress);
    const bool recent = action.id != 0 && action.age >= std::chrono::milliseconds(0) &&
                        action.age <= kDownloadActionWindow;
    // The engine does not say which frame starts a download. A blob: address does (the frame that
    // made it): one that a frame of another site made is not the main frame's.
    const bool fromMainFrame = addressScheme(address) != "blob" || origin == mainOrigin;
    if (recent && fromMainFrame)
        return action.id;
    // The front end's own, while the main frame shows it, need no action.
    if (!frontendOrigin.empty() && mainOrigin == frontendOrigin && origin == frontendOrigin)
        return action.id;
    return std::nullopt;
}

OutwardLinks::OutwardLinks(std::string frontendOrigin, Desktop desktop, LatestUserAction latestAction,
                           std::function<void(const PageNotice&)> notify)
    : frontendOrigin_(std::move(frontendOrigin)), desktop_(std::move(desktop)), latestAction_(std::move(latestAction)),
      notify_(std::move(notify))
{
}

OutwardLinks::~OutwardLinks()
{
    alive_.reset();
    if (auto withdraw = std::exchange(confirmation_, nullptr))
        withdraw();
}

bool OutwardLinks::routeNavigation(ICoreWebView2NavigationStartingEventArgs* args)
{
    if (!args)
        return false;
    const std::string address = addressOf(args);
    const LinkOutcome outcome = decideLink(Opening::sameWindow, classifyAddress(address, frontendOrigin_), byUser(args));
    if (outcome == LinkOutcome::load)
        return true;
    args->put_Cancel(TRUE);
    if (outcome == LinkOutcome::openInDesktop)
        handOff(address);
    return false;
}

void OutwardLinks::routeNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args)
{
    if (!args)
        return;
    const std::string address = addressOf(args);
    const LinkOutcome outcome = decideLink(Opening::newWindow, classifyAddress(address, frontendOrigin_), byUser(args));
    // Handled with no new window given: the engine opens none (window.open() returns null). The
    // pop-up policy this program sets is deny, and the table sends the rest there or refuses it.
    args->put_Handled(TRUE);
    if (outcome == LinkOutcome::openInDesktop)
        handOff(address);
}

void OutwardLinks::handOff(const std::string& address)
{
    const std::string scheme = addressScheme(address);
    const HandOff how = handOffFor(address);
    if (how == HandOff::never) {
        notify_({"never:" + scheme,
                 "The page tried to open a file, a share or a launcher (" + scheme +
                     ":) in another program; that is never done from here.",
                 {}});
        return;
    }
    // An action hands off once; nothing is handed off while a question is open.
    const std::uint64_t action = latestAction_ ? latestAction_().id : 0;
    if (handedOffFor_ == action || confirmation_) {
        notify_(stoppedLinks_.stop(action));
        return;
    }
    handedOffFor_ = action;
    if (how == HandOff::direct) {
        launch(address);
        return;
    }
    const std::string program = desktop_.programFor ? desktop_.programFor(address) : std::string();
    if (program.empty() || !desktop_.ask) {
        notify_({"no-program:" + scheme, "No program on this computer opens " + scheme + ": links", {}});
        return;
    }
    std::weak_ptr<int> alive = alive_;
    // Open from now on; a question that could not be shown is answered before ask() returns.
    confirmation_ = [] {};
    Withdraw withdraw = desktop_.ask(
        {.title = "Open in another program?",
         .text = "The page wants to open a " + scheme + ": link in " + program + ".",
         .refuse = "Don't open",
         .confirm = "Open in " + program},
        [this, alive, address](bool confirmed) {
            if (alive.expired())
                return;
            confirmation_ = nullptr;
            if (confirmed)
                launch(address);
        });
    if (confirmation_)
        confirmation_ = std::move(withdraw);
}

void OutwardLinks::launch(const std::string& address)
{
    if (desktop_.open && desktop_.open(address))
        return;
    const std::string scheme = addressScheme(address);
    notify_({"no-program:" + scheme, "No program on this computer opens " + scheme + ": links", {}});
}

}  // namespace tavimor::browser::webview2
