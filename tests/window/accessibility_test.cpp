// What a doctor who uses a screen reader or only the keyboard gets of the program's window. The
// accessible tree is read as a screen reader reads it: from the desktop, over AT-SPI, by a reader
// in a process of its own (support/accessible_tree.h). The keys are pressed on the test display's
// real keyboard.

#include "browser/browser_view.h"
#include "browser/webkit/certificate_dialogs.h"
#include "browser/webkit/testing_access.h"
#include "home/home_page.h"
#include "home/leave_dialog.h"
#include "home/my_app.h"
#include "home/permission_dialog.h"
#include "support/accessible_tree.h"
#include "support/browser_harness.h"
#include "support/forwarding_browser_controller.h"
#include "support/widget_search.h"
#include "support/x_input.h"

#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace backend = tavimor::browser::webkit::testing;
namespace browser = tavimor::browser;
namespace home = tavimor::home;
namespace tk = tavimor::tk;
using namespace tavimor::testing;
using browser::PageLoadState;
using devserver::Request;
using devserver::Response;

namespace {

// Whether this build's engine puts the page's own tree under the window. The web process builds
// it with every engine; attaching it to the window's tree needs GTK's accessible socket, which
// the engine uses only when it was built against GTK 4.14 or later, as the toolkit it runs on was.
constexpr bool kEngineAttachesThePagesTree = GTK_CHECK_VERSION(4, 14, 0);

// The real browser, with the handlers the page gives it visible to the test.
class ObservedBrowser final : public ForwardingBrowserController {
public:
    explicit ObservedBrowser(std::unique_ptr<browser::BrowserController> real)
        : ForwardingBrowserController(std::move(real))
    {
        relay_ = target().loadingState().listen([this](const PageLoadState& state) {
            states.push_back(state);
            relayed_.emit(state);
        });
    }
    tk::EventStream<PageLoadState>& loadingState() override { return relayed_; }
    void setPermissionHandler(browser::PermissionHandler handler) override
    {
        permissionHandler = handler;
        ForwardingBrowserController::setPermissionHandler(std::move(handler));
    }
    void setLeaveConfirmationHandler(browser::LeaveConfirmationHandler handler) override
    {
        leaveHandler = handler;
        ForwardingBrowserController::setLeaveConfirmationHandler(std::move(handler));
    }

    std::vector<PageLoadState> states;
    browser::PermissionHandler permissionHandler;
    browser::LeaveConfirmationHandler leaveHandler;

private:
    tk::EventStream<PageLoadState> relayed_;
    tk::Subscription relay_;
};

const char* kFrontPage = R"(<!doctype html><html lang="en"><head><title>Ward 4</title></head>
<body><h1>Ward 4 today</h1><h2>Waiting room</h2><p>Two patients are waiting.</p>
<button>Call the next patient</button> <a href="/notes">Notes</a></body></html>)";

// The roles of controls, which a reader can only announce by their names.
const std::set<std::string> kControlRoles = {
    "push-button", "toggle-button", "check-box",  "radio-button", "entry",     "text",   "password-text",
    "combo-box",   "spin-button",   "slider",     "menu-item",    "page-tab",  "link",   "check-menu-item",
    "scroll-bar",  "list-item",     "tree-item",  "editbar",      "tool-tip",  "switch",
};

// GTK names an object it was given no name for by its type ("GtkImage" for an icon button):
// that is no name a person can use.
bool hasUsableName(const AccessibleObject& object)
{
    const std::string& name = object.name;
    return !name.empty() && !name.starts_with("Gtk") && !name.starts_with("gtkmm__");
}

bool isDocument(const AccessibleObject& object)
{
    return object.role == "document-web" || object.role == "document-frame";
}

// Whether the pane the engine shows the page's own tree in is `object` or within `levels` below it.
bool holdsThePage(const AccessibleObject& object, int levels)
{
    if (object.role == "scroll-pane" && object.children.size() == 1 && isDocument(object.children[0]))
        return true;
    if (levels == 0)
        return false;
    for (const auto& child : object.children)
        if (holdsThePage(child, levels - 1))
            return true;
    return false;
}

// The engine's web view with what it holds: the page's own tree (the front end's, not ours) and,
// on GTK 4.18, the engine's own hidden key-translating text view, listed as an unnamed text. The
// web view is the pane's third ancestor there (the second on Debian 12, where it holds nothing).
bool isPageContent(const AccessibleObject& object)
{
    return isDocument(object) || holdsThePage(object, 3);
}

class Accessibility : public ::testing::Test {
protected:
    Accessibility() : window(home::kWindowWidth, home::kWindowHeight)
    {
        window.set_title(home::kPageTitle);
        home::applyPresentation();
        server.start(0);
        server.route("/", [](const Request&) { return Response::html(kFrontPage); });
    }
    ~Accessibility() override
    {
        window.unset_child();
        page.reset();
    }

    // Shows the program's page, with its real dialogs, against the test server's front end, and
    // waits until its first load has ended, however it ended.
    void startApp(std::string address = {})
    {
        if (address.empty())
            address = server.url("/");
        auto options = trustingTestServer(storage.path());
        options.frontendAddress = address;
        page = std::make_unique<home::MyHomePage>(home::HomePageSetup{
            .createBrowser =
                [this, options] {
                    auto observed = std::make_unique<ObservedBrowser>(browser::createBrowserController(options));
                    browser = observed.get();
                    return observed;
                },
            .createPrompt = [] { return home::createPermissionDialog(); },
            .frontendAddress = address,
            .askToLeave = home::askToLeavePage,
        });
        ASSERT_TRUE(window.show(*page));
        ASSERT_TRUE(runLoopUntil([&] { return browserView() && browserView()->get_mapped(); },
                                 std::chrono::seconds(20)));
        ASSERT_TRUE(runLoopUntil([&] {
            return !browser->states.empty() && browser->states.back() == PageLoadState::navigationCompleted;
        }, std::chrono::seconds(20)));
    }

    browser::BrowserView* browserView()
    {
        auto views = findAll<browser::BrowserView>(window);
        return views.empty() ? nullptr : views.front();
    }

    // The program's window as the reader sees it, under the application on the desktop.
    static const AccessibleObject* ourWindow(const AccessibleObject& application)
    {
        for (const auto& child : application.children)
            if (child.role == "frame" && child.name == home::kPageTitle)
                return &child;
        return nullptr;
    }

    // Reads the tree until `holds` is true of the program's window.
    AccessibleReading readWindowUntil(const std::function<bool(const AccessibleObject&)>& holds,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return readOwnAccessibleTreeUntil([&](const AccessibleObject& application) {
            const auto* frame = ourWindow(application);
            return frame && holds(*frame);
        }, timeout);
    }

    static std::string describe(const AccessibleReading& reading)
    {
        return reading.application ? reading.application->describe() : "no tree: " + reading.error;
    }

    // Shows a row of each kind in the downloads strip, as the browser reports them.
    void showDownloads()
    {
        auto& notice = browserView()->downloadNotice();
        notice.update({.id = 1, .state = browser::DownloadStatus::State::running, .name = "scan.dcm", .progress = 0.4});
        notice.update({.id = 2, .state = browser::DownloadStatus::State::saved, .name = "report.pdf",
                       .file = storage.path() / "report.pdf"});
        notice.update({.id = 3, .state = browser::DownloadStatus::State::failed, .name = "letter.pdf",
                       .reason = "the disk is full"});
    }

    EngineDataDirectory storage{"tavimor-a11y"};
    devserver::HttpsServer server{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    TestWindow window;
    std::unique_ptr<home::MyHomePage> page;
    ObservedBrowser* browser = nullptr;  // owned by the page state
};

// The program's own controls: every one on screen at once (the app bar's way back while another
// site shows, a row of each kind in the downloads strip, the find bar), walked as a reader walks
// them. Each has a name to say; the face that does not show is not read at all.
TEST_F(Accessibility, EveryControlOfOursHasANameAndHiddenFacesAreNotRead)
{
    devserver::HttpsServer elsewhere{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    elsewhere.start(0);
    elsewhere.route("/sign-in", [](const Request&) {
        return Response::html("<!doctype html><title>Sign in</title><h1>Sign in elsewhere</h1>");
    });
    startApp();
    (void)browser->loadUrl(elsewhere.url("/sign-in"));
    showDownloads();
    browserView()->openFindBar();

    const std::string origin = "https://localhost:" + std::to_string(elsewhere.port());
    const auto reading = readWindowUntil([&](const AccessibleObject& frame) {
        return frame.findRole("push-button", home::kBackToServiceText) && frame.findRole("label", origin) &&
               frame.findRole("label", "Saved report.pdf");
    });
    ASSERT_TRUE(reading.application) << reading.error;
    const auto* frame = ourWindow(*reading.application);
    ASSERT_TRUE(frame) << describe(reading);
    ASSERT_TRUE(frame->findRole("push-button", home::kBackToServiceText)) << describe(reading);

    // Everything of ours: the page's own tree below the web view is the front end's.
    std::vector<const AccessibleObject*> unnamed;
    std::vector<const AccessibleObject*> hiddenFace;
    std::function<void(const AccessibleObject&)> walk = [&](const AccessibleObject& object) {
        if (isPageContent(object))
            return;
        if ((kControlRoles.contains(object.role) || object.is("focusable")) && !hasUsableName(object))
            unnamed.push_back(&object);
        if (object.name == home::kLoadingText || object.text == home::kLoadingText)
            hiddenFace.push_back(&object);
        for (const auto& child : object.children)
            walk(child);
    };
    walk(*frame);
    for (const auto* object : unnamed)
        ADD_FAILURE() << "a " << object->role << " without a name:\n" << object->describe();
    EXPECT_TRUE(hiddenFace.empty()) << "the loading face is read while the browser shows";

    // What each part says.
    EXPECT_TRUE(frame->findRole("label", home::kPageTitle));
    EXPECT_TRUE(frame->findRole("entry", "Find in page") || frame->findRole("text", "Find in page"));
    for (const char* button : {"Open", "Show in folder", "Dismiss", "Close the find bar"})
        EXPECT_TRUE(frame->findRole("push-button", button)) << button;
    EXPECT_TRUE(frame->findRole("label", "letter.pdf was not saved: the disk is full"));
    EXPECT_TRUE(frame->findRole("progress-bar", "Downloading scan.dcm"));
    // TAVIMOR_TEST_PRINT_TREE=1 shows what the reader read, for a person to look at.
    if (HasFailure() || std::getenv("TAVIMOR_TEST_PRINT_TREE"))
        std::cout << describe(reading);
}

// A dialog of the program's own, as a reader announces it when it opens: a dialog (not a plain
// window) named by its title, with its text and its named buttons inside.
void expectReadAsDialog(const std::string& title, const std::vector<std::string>& texts,
                        const std::vector<std::string>& buttons)
{
    auto isTheDialog = [&](const AccessibleObject& object) {
        return (object.role == "dialog" || object.role == "alert") && object.name == title;
    };
    const auto reading = readOwnAccessibleTreeUntil([&](const AccessibleObject& application) {
        const auto* dialog = application.find(isTheDialog);
        if (!dialog)
            return false;
        const std::string all = dialog->allText();
        for (const auto& text : texts)
            if (all.find(text) == std::string::npos)
                return false;
        for (const auto& button : buttons)
            if (!dialog->findRole("push-button", button))
                return false;
        return true;
    });
    ASSERT_TRUE(reading.application) << reading.error;
    const auto* dialog = reading.application->find(isTheDialog);
    ASSERT_TRUE(dialog) << "no dialog named '" << title << "' in\n" << reading.application->describe();
    const std::string all = dialog->allText();
    for (const auto& text : texts)
        EXPECT_NE(all.find(text), std::string::npos) << "'" << text << "' is not read in\n" << dialog->describe();
    for (const auto& button : buttons)
        EXPECT_TRUE(dialog->findRole("push-button", button)) << "no button '" << button << "' in\n"
                                                             << dialog->describe();
}

TEST_F(Accessibility, ThePermissionDialogIsReadWithItsTitleTextAndButtons)
{
    startApp();
    ASSERT_TRUE(browser->permissionHandler);
    const std::string origin = "https://localhost:" + std::to_string(server.port());
    auto answer = browser->permissionHandler(server.url("/"), browser::PermissionKind::camera, true);
    expectReadAsDialog("WebView permission requested",
                       {"WebView has requested permission 'PermissionKind.camera'", "The page wants to use your camera.",
                        "Requested by " + origin},
                       {"Deny", "Allow"});
}

TEST_F(Accessibility, TheLeaveQuestionIsReadWithItsTextAndButtons)
{
    startApp();
    ASSERT_TRUE(browser->leaveHandler);
    auto answer = browser->leaveHandler();
    expectReadAsDialog(home::kLeaveQuestion, {home::kLeaveExplanation}, {home::kStayButton, home::kLeaveButton});
}

TEST_F(Accessibility, ThePinDialogIsReadWithItsTextAndButtons)
{
    startApp();
    auto* dialog = browser::webkit::showPinDialog(window, "records.example.org", "", [](const char*) {});
    ASSERT_TRUE(dialog);
    expectReadAsDialog(browser::webkit::kPinTitle,
                       {"Enter the PIN of the card or token that holds your certificate for records.example.org."},
                       {"Cancel", "Unlock"});
    dialog->withdraw();
}

// The front end itself, read under the program's window: its title, headings, button and link.
TEST_F(Accessibility, TheFrontEndIsReadUnderTheWindow)
{
    if constexpr (!kEngineAttachesThePagesTree)
        GTEST_SKIP() << "this engine was built against GTK " << GTK_MAJOR_VERSION << "." << GTK_MINOR_VERSION
                     << ", which cannot attach the page's tree to the window";
    startApp();
    auto holds = [](const AccessibleObject& frame) {
        return frame.findRole("document-web", "Ward 4") && frame.findRole("heading", "Ward 4 today") &&
               frame.findRole("heading", "Waiting room") && frame.findRole("push-button", "Call the next patient") &&
               frame.findRole("link", "Notes");
    };
    const auto reading = readWindowUntil(holds);
    ASSERT_TRUE(reading.application) << reading.error;
    const auto* frame = ourWindow(*reading.application);
    ASSERT_TRUE(frame) << describe(reading);
    EXPECT_TRUE(holds(*frame)) << describe(reading);
    if (std::getenv("TAVIMOR_TEST_PRINT_TREE"))
        std::cout << describe(reading);
}

// A page the browser shows in place of the front end when it cannot be reached is read too.
TEST_F(Accessibility, AnErrorPageIsReadUnderTheWindow)
{
    if constexpr (!kEngineAttachesThePagesTree)
        GTEST_SKIP() << "this engine was built against GTK " << GTK_MAJOR_VERSION << "." << GTK_MINOR_VERSION
                     << ", which cannot attach the page's tree to the window";
    // A port nothing listens on: a server's, once it has stopped.
    std::string address;
    {
        devserver::HttpsServer gone{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
        gone.start(0);
        address = gone.url("/");
    }
    startApp(address);
    auto holds = [](const AccessibleObject& frame) {
        return frame.findRole("heading", "The service cannot be reached") && frame.findRole("push-button", "Reload");
    };
    const auto reading = readWindowUntil(holds);
    ASSERT_TRUE(reading.application) << reading.error;
    const auto* frame = ourWindow(*reading.application);
    ASSERT_TRUE(frame) << describe(reading);
    EXPECT_TRUE(holds(*frame)) << describe(reading);
}

}  // namespace

namespace {

// A site other than the front end, with two fields.
const char* kSignInPage = R"(<!doctype html><title>Sign in</title>
<input id="first" aria-label="User name"> <a id="last" href="/help">Help</a>)";

class KeyboardAccess : public Accessibility {
protected:
    // Shows the front end, then the other site with the way back.
    void startOnAnotherSite()
    {
        elsewhere.start(0);
        elsewhere.route("/sign-in", [](const Request&) { return Response::html(kSignInPage); });
        startApp();
        (void)browser->loadUrl(elsewhere.url("/sign-in"));
        ASSERT_TRUE(runLoopUntil([&] { return backToService() && backToService()->get_mapped(); },
                                 std::chrono::seconds(20)));
        ASSERT_TRUE(runLoopUntil([&] { return browser->states.back() == PageLoadState::navigationCompleted; },
                                 std::chrono::seconds(20)));
        focusTrace_ = window.property_focus_widget().signal_changed().connect([this] {
            // GTK takes the focus away for a moment when it wraps round the window's end.
            if (auto* focus = window.get_focus())
                focusChanges.push_back(control(focus));
        });
    }
    ~KeyboardAccess() override { focusTrace_.disconnect(); }

    Gtk::Button* buttonLabelled(const std::string& label)
    {
        for (auto* button : findAll<Gtk::Button>(window))
            if (button->get_label().raw() == label || button->get_tooltip_text().raw() == label)
                return button;
        return nullptr;
    }
    Gtk::Button* backToService() { return buttonLabelled(home::kBackToServiceText); }

    // The control of the window that has the keyboard, as a person would name it: "page" for the
    // web view, "Find in page", or a button's name, after its row's text for the strip's rows.
    std::string control(Gtk::Widget* focus)
    {
        if (!focus)
            return "nothing";
        if (focus == &browser->surface() || focus->is_ancestor(browser->surface()))
            return "page";
        if (focus == &browserView()->findEntry() || focus->is_ancestor(browserView()->findEntry()))
            return "Find in page";
        if (auto* button = dynamic_cast<Gtk::Button*>(focus)) {
            const std::string name = button->get_label().empty() ? button->get_tooltip_text() : button->get_label();
            auto* row = button->get_parent();
            auto* text = row && row->has_css_class("download") ? dynamic_cast<Gtk::Label*>(row->get_first_child()) : nullptr;
            return text ? text->get_text().raw() + ": " + name : name;
        }
        return G_OBJECT_TYPE_NAME(focus->gobj());
    }

    // Where the keyboard is once the engine is done with every key it was given: a control of the
    // window, "page:<id>" for a field of the page, or "page" for the page with none of its fields.
    // The engine answers the page's script after it has passed on any key press it did not use,
    // and that key press is dispatched before the loop is idle again.
    std::string settledFocus()
    {
        // Shared with the answer, which may come after the wait has given up.
        auto field = std::make_shared<std::optional<std::string>>();
        backend::runScript(browser->target(),
                           "document.activeElement && document.activeElement !== document.body ? "
                           "document.activeElement.id : ''",
                           [field](const std::string& result) { *field = result; });
        if (!runLoopUntil([&] { return field->has_value(); }, std::chrono::seconds(20)))
            return "no answer from the page";
        drainLoop();
        const std::string name = control(window.get_focus());
        return name == "page" && !(*field)->empty() ? "page:" + **field : name;
    }

    // Presses `key` once for each of `stops`, and waits each time until the keyboard is there and
    // stays there once the engine is done with the key. The controls of the window the keyboard
    // went to on the way are then exactly those of `stops`.
    void expectTour(const std::string& key, const std::vector<std::string>& stops)
    {
        // The window gets the X input focus once: a user's keyboard stays with the window.
        ASSERT_TRUE(focusOnX(window));
        // No focus ring shows, as after a click.
        window.set_focus_visible(false);
        focusChanges.clear();
        std::vector<std::string> expectedChanges;
        std::string last = control(window.get_focus());
        std::string path = settledFocus();
        for (const auto& stop : stops) {
            ASSERT_TRUE(typeKeys({key}));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            std::string at = settledFocus();
            while (at != stop && std::chrono::steady_clock::now() < deadline) {
                (void)runLoopUntil([] { return false; }, std::chrono::milliseconds(50));
                at = settledFocus();
            }
            // Once more, from a script that the engine gets after it has moved the focus there.
            if (at == stop)
                at = settledFocus();
            path += " -> " + at;
            ASSERT_EQ(at, stop) << key << " went " << path;
            const std::string control = stop.starts_with("page") ? "page" : stop;
            // Out of the page, the control the key went to shows that it has the focus.
            if (last == "page" && control != "page") {
                EXPECT_TRUE(window.get_focus_visible()) << key << " from the page to " << stop << " shows no focus";
            }
            if (control != std::exchange(last, control))
                expectedChanges.push_back(control);
        }
        EXPECT_EQ(focusChanges, expectedChanges) << key << " moved the focus more often than pressed";
    }

    devserver::HttpsServer elsewhere{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    // Every control of the window the keyboard went to, in order.
    std::vector<std::string> focusChanges;
    sigc::connection focusTrace_;
};

// From a field of the page, Tab goes through the page's fields, the downloads strip's rows and
// their buttons, the app bar, the find bar and back into the page, and Shift+Tab the other way,
// one control for each key press. The page's own order is the engine's; the window's is GTK's.
TEST_F(KeyboardAccess, TabAndShiftTabGoRoundTheWindowAndThePage)
{
    startOnAnotherSite();
    auto& strip = browserView()->downloadNotice();
    strip.update({.id = 1, .state = browser::DownloadStatus::State::running, .name = "scan.dcm", .progress = 0.4});
    strip.note({"window:1", "This page tried to open a window", elsewhere.url("/help")});
    strip.update({.id = 2, .state = browser::DownloadStatus::State::failed, .name = "letter.pdf",
                  .reason = "the disk is full"});
    browserView()->openFindBar();
    browser->surface().grab_focus();
    expectTour("Tab", {"page:first"});
    if (HasFatalFailure())
        return;

    const std::string scan = "Downloading scan.dcm: ";
    const std::string refused = "This page tried to open a window: ";
    const std::string letter = "letter.pdf was not saved: the disk is full: ";
    expectTour("Tab", {"page:last", scan + "Cancel", scan + "Dismiss", refused + "Open here", refused + "Dismiss",
                       letter + "Dismiss", home::kBackToServiceText, "Find in page", "Close the find bar", "page",
                       "page:first"});
    if (HasFatalFailure())
        return;
    expectTour("shift+Tab", {"Close the find bar", "Find in page", home::kBackToServiceText, letter + "Dismiss",
                             refused + "Dismiss", refused + "Open here", scan + "Dismiss", scan + "Cancel", "page",
                             "page:last", "page:first"});
    if (HasFatalFailure())
        return;

    // A saved file's row, last in the strip, through its buttons and on; quickly, before the row
    // goes by itself.
    strip.update({.id = 3, .state = browser::DownloadStatus::State::saved, .name = "report.pdf",
                  .file = storage.path() / "report.pdf"});
    const std::string saved = "Saved report.pdf: ";
    // The rows of the other kinds have an Open button too, hidden.
    Gtk::Button* open = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
        for (auto* button : findAll<Gtk::Button>(window))
            if (button->get_label().raw() == "Open" && button->get_mapped())
                open = button;
        return open != nullptr;
    }));
    open->grab_focus();
    expectTour("Tab", {saved + "Show in folder", saved + "Dismiss", home::kBackToServiceText});
    if (HasFatalFailure())
        return;
    expectTour("shift+Tab", {saved + "Dismiss", saved + "Show in folder", saved + "Open", letter + "Dismiss"});
}

// Alt+Home goes back to the service, wherever the keyboard is; the button announces the key.
TEST_F(KeyboardAccess, AltHomeGoesBackToTheService)
{
    startOnAnotherSite();
    EXPECT_NE(backToService()->get_tooltip_text().raw().find("Alt+Home"), std::string::npos);
    const std::size_t loads = server.requestCount("/");
    ASSERT_TRUE(window.pressKeys({"alt+Home"}));
    EXPECT_TRUE(runLoopUntil([&] { return server.requestCount("/") == loads + 1 && !backToService()->get_mapped(); },
                             std::chrono::seconds(20)));
}

}  // namespace
