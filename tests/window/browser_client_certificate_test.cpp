// Client certificates on a smart card: a server that requires one gets the card's certificate
// once the user has typed the PIN into the browser's dialog; a wrong PIN asks again; Cancel ends
// in an error page; two certificates on the card are the user's choice. The card is a
// SoftHSM token that this test makes, reached through p11-kit's module configuration as every
// GnuTLS program reaches a real card; the PIN and the keys that choose or cancel are typed
// through the X server.
//
// The engine's network process keeps a card unlocked once it has its PIN, for as long as it runs,
// as a browser does for a session. So each scenario runs in a fresh copy of this test program, as
// each start of the program is a fresh session.

#include "browser/webkit/testing_access.h"
#include "support/browser_harness.h"
#include "support/screenshot.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace support = tavimor::testing;
namespace backend = tavimor::browser::webkit::testing;
using devserver::Request;
using devserver::Response;

namespace {

constexpr const char* kPin = "4711";
constexpr const char* kTokenLabel = "tavimor-test-card";

constexpr const char* kCardFolderVariable = "TAVIMOR_TEST_CARD_FOLDER";

struct CardFolder {
    std::string path;
    bool ours = false;  // made by this run, not given by the run that started it
};

// The card's folder, set before main() while this is the only thread: SoftHSM reads SOFTHSM2_CONF
// in every process that loads it, the engine's network process included. A scenario's run uses
// the folder of the run that started it.
const CardFolder& cardFolder()
{
    static const CardFolder folder = [] {
        if (const char* given = std::getenv(kCardFolderVariable))
            return CardFolder{given, false};
        gchar* made = g_dir_make_tmp("tavimor-card-XXXXXX", nullptr);
        std::string path = made ? made : "";
        g_free(made);
        if (path.empty())
            return CardFolder{};
        std::filesystem::create_directories(path + "/tokens");
        std::ofstream(path + "/softhsm2.conf") << "directories.tokendir = " << path << "/tokens\n"
                                               << "objectstore.backend = file\nlog.level = ERROR\n";
        setenv("SOFTHSM2_CONF", (path + "/softhsm2.conf").c_str(), 1);
        setenv(kCardFolderVariable, path.c_str(), 1);
        return CardFolder{path, true};
    }();
    return folder;
}
const bool cardFolderSet = !cardFolder().path.empty();
struct RemoveCardFolder {
    ~RemoveCardFolder()
    {
        if (cardFolder().ours)
            std::filesystem::remove_all(cardFolder().path);
    }
} removeCardFolder;

// A file in the card's folder.
std::string inCard(const std::string& name)
{
    return cardFolder().path + "/" + name;
}

// A key pair and a certificate for `name`, issued by the test's authority, on the token under `id`.
bool putCertificateOnCard(const std::string& name, const std::string& id)
{
    const std::string key = inCard("key-" + id);
    return support::runCommand({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key + ".pem", "-out",
                                key + ".csr", "-subj", "/CN=" + name}) &&
           support::runCommand({"openssl", "x509", "-req", "-in", key + ".csr", "-CA", inCard("ca.crt"), "-CAkey",
                                inCard("ca.key"), "-CAcreateserial", "-days", "30", "-out", key + ".crt"}) &&
           support::runCommand({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", key + ".pem", "-out", key + ".p8"}) &&
           support::runCommand({"softhsm2-util", "--import", key + ".p8", "--token", kTokenLabel, "--label", name,
                                "--id", id, "--pin", kPin}) &&
           support::runCommand({"env", std::string("GNUTLS_PIN=") + kPin, "p11tool", "--login", "--write",
                                "--load-certificate", key + ".crt", "--label", name, "--id", id,
                                std::string("pkcs11:token=") + kTokenLabel});
}

// The browser's dialog with `title`, when one is shown.
GtkWindow* dialogTitled(const char* title)
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
        g_object_unref(window);  // the list keeps it
        const char* shown = gtk_window_get_title(window);
        if (shown && g_str_equal(shown, title) && gtk_widget_get_mapped(GTK_WIDGET(window)))
            return window;
    }
    return nullptr;
}

void collect(GtkWidget* widget, GType type, std::vector<GtkWidget*>& found)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        found.push_back(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collect(child, type, found);
}

std::vector<GtkWidget*> widgetsOf(GtkWindow* window, GType type)
{
    std::vector<GtkWidget*> found;
    collect(GTK_WIDGET(window), type, found);
    return found;
}

std::vector<std::string> labelsOf(GtkWindow* window)
{
    std::vector<std::string> texts;
    for (GtkWidget* label : widgetsOf(window, GTK_TYPE_LABEL))
        texts.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
    return texts;
}

bool anyLabelContains(GtkWindow* window, const std::string& text)
{
    for (const auto& label : labelsOf(window))
        if (label.find(text) != std::string::npos)
            return true;
    return false;
}

// Presses keys in `window`, through the X server as a keyboard would.
bool press(GtkWindow* window, const std::vector<std::string>& keys)
{
    return support::focusOnX(*Glib::wrap(window)) && support::typeKeys(keys);
}

// Types `text` and Return into `window`.
bool type(GtkWindow* window, const std::string& text)
{
    return support::focusOnX(*Glib::wrap(window)) &&
           support::runCommand({"xdotool", "type", "--delay", "20", text}) && support::typeKeys({"Return"});
}

// One scenario, run in a copy of this program started by BrowserClientCertificateTest: the browser
// loads a page from a server that requires a client certificate.
class CardScenario : public ::testing::Test {
protected:
    void SetUp() override { startLoading(tavimor::browser::kDefaultNavigationTimeout); }

    // Loads the server's page, as the front end unless `frontendAddress` names another, after
    // `firstAddress` when one is given.
    void startLoading(std::chrono::milliseconds navigationTimeout, const std::string& frontendAddress = {},
                      const std::string& firstAddress = {})
    {
        harness.server.requireClientCertificate();
        harness.server.stop();
        harness.server.start(0);
        harness.server.route("/", [](const Request&) {
            return Response::html(support::buttonPage("", "report('loaded=1')"));
        });
        harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
        auto options = support::trustingTestServer(harness.storage.path());
        options.frontendAddress = frontendAddress.empty() ? harness.server.url("/") : frontendAddress;
        options.navigationTimeout = navigationTimeout;
        ASSERT_TRUE(harness.start({}, options));
        if (!firstAddress.empty()) {
            ASSERT_TRUE(harness.loadAndWait(firstAddress));
        }
        ASSERT_FALSE(support::waitFor(harness.controller->loadUrl(harness.server.url("/"))).error);
    }

    GtkWindow* waitForDialog(const char* title)
    {
        GtkWindow* dialog = nullptr;
        support::runLoopUntil([&] { return (dialog = dialogTitled(title)) != nullptr; }, std::chrono::seconds(20));
        return dialog;
    }

    // Waits until the page has loaded and says which certificate its request came with.
    std::string certificateTheServerSaw()
    {
        if (!harness.waitForRequest("/report"))
            return "(the page did not load)";
        return harness.server.requests().front().clientCertificate;
    }

    void expectErrorPage(backend::ShownPage page)
    {
        EXPECT_TRUE(support::runLoopUntil([&] { return backend::shownPage(*harness.controller) == page; },
                                          std::chrono::seconds(20)))
            << "shown: " << static_cast<int>(backend::shownPage(*harness.controller)) << " titled \""
            << backend::shownTitle(*harness.controller) << "\"";
        EXPECT_EQ(harness.server.requests().size(), 0u);
        EXPECT_EQ(dialogTitled("PIN required"), nullptr);
        EXPECT_EQ(dialogTitled("Choose a certificate"), nullptr);
    }

    support::BrowserHarness harness;
};

TEST_F(CardScenario, DISABLED_PinThenCertificate)
{
    GtkWindow* pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog";
    // One certificate on the card: nobody is asked to choose it.
    EXPECT_EQ(dialogTitled("Choose a certificate"), nullptr);
    EXPECT_TRUE(gtk_window_get_modal(pin));
    EXPECT_EQ(gtk_window_get_transient_for(pin), GTK_WINDOW(harness.window.gobj()));
    EXPECT_EQ(widgetsOf(pin, GTK_TYPE_PASSWORD_ENTRY).size(), 1u);
    EXPECT_TRUE(anyLabelContains(pin, "localhost"));
    ASSERT_TRUE(type(pin, kPin));
    EXPECT_EQ(certificateTheServerSaw(), "CN=Dr Anna Weber");
}

TEST_F(CardScenario, DISABLED_WrongPinThenRight)
{
    GtkWindow* pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog";
    EXPECT_FALSE(anyLabelContains(pin, "not accepted"));
    ASSERT_TRUE(type(pin, "0000"));
    ASSERT_TRUE(support::runLoopUntil(
        [&] {
            GtkWindow* again = dialogTitled("PIN required");
            return again && anyLabelContains(again, "not accepted");
        },
        std::chrono::seconds(20)))
        << "no second PIN dialog saying the PIN was wrong";
    ASSERT_TRUE(type(dialogTitled("PIN required"), kPin));
    EXPECT_EQ(certificateTheServerSaw(), "CN=Dr Anna Weber");
}

TEST_F(CardScenario, DISABLED_CancelAtPin)
{
    GtkWindow* pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog";
    ASSERT_TRUE(press(pin, {"Escape"}));
    // The load is stopped rather than answered with no PIN, which would cost one of the card's
    // tries; the browser's own page says what happened and offers Reload.
    expectErrorPage(backend::ShownPage::noCertificatePage);
}

TEST_F(CardScenario, DISABLED_ChooseSecond)
{
    GtkWindow* chooser = waitForDialog("Choose a certificate");
    ASSERT_NE(chooser, nullptr) << "no chooser for two certificates";
    EXPECT_TRUE(gtk_window_get_modal(chooser));
    EXPECT_EQ(gtk_window_get_transient_for(chooser), GTK_WINDOW(harness.window.gobj()));
    const auto rows = widgetsOf(chooser, GTK_TYPE_LIST_BOX_ROW);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(anyLabelContains(chooser, "Issued by Tavimor Test Card Authority"));
    GtkWidget* second = nullptr;
    for (GtkWidget* row : rows) {
        std::vector<GtkWidget*> labels;
        collect(row, GTK_TYPE_LABEL, labels);
        if (!labels.empty() && g_str_equal(gtk_label_get_text(GTK_LABEL(labels.front())), "Dr Ben Keller"))
            second = row;
    }
    ASSERT_NE(second, nullptr) << "\"Dr Ben Keller\" is not listed";
    // The first is selected; the arrow key moves to the second, Return takes it.
    const bool secondIsLast = second == rows.back();
    ASSERT_TRUE(press(chooser, {secondIsLast ? "Down" : "Up"}));
    ASSERT_TRUE(support::runLoopUntil([&] { return gtk_list_box_row_is_selected(GTK_LIST_BOX_ROW(second)); }));
    ASSERT_TRUE(press(chooser, {"Return"}));

    GtkWindow* pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog";
    ASSERT_TRUE(type(pin, kPin));
    EXPECT_EQ(certificateTheServerSaw(), "CN=Dr Ben Keller");
}

TEST_F(CardScenario, DISABLED_CancelAtChooser)
{
    GtkWindow* chooser = waitForDialog("Choose a certificate");
    ASSERT_NE(chooser, nullptr) << "no chooser for two certificates";
    ASSERT_TRUE(press(chooser, {"Escape"}));
    // The handshake goes on without a certificate, and the server refuses it.
    expectErrorPage(backend::ShownPage::noCertificatePage);
}

// A person's pace: finding the card, inserting it and typing the PIN takes longer than the engine
// gives a connection it opens ahead of a load (10 s from the load's start). Nothing in the program
// may end the wait, and the one PIN typed must sign in.

// Lets `wait` pass with the PIN dialog `pin` open, as a person would, and says what went wrong
// meanwhile: the dialog went, or another page replaced `shown`, the one shown while the PIN is asked.
::testing::AssertionResult waitsAtTheQuestion(support::BrowserHarness& harness, GtkWindow* pin,
                                              std::chrono::seconds wait,
                                              backend::ShownPage shown = backend::ShownPage::nothing)
{
    support::runLoopUntil(
        [&] { return dialogTitled("PIN required") != pin || backend::shownPage(*harness.controller) != shown; },
        wait);
    if (dialogTitled("PIN required") != pin)
        return ::testing::AssertionFailure() << "the PIN dialog went while it was being answered";
    if (backend::shownPage(*harness.controller) != shown)
        return ::testing::AssertionFailure()
               << "a page was shown while the PIN was asked for: \"" << backend::shownTitle(*harness.controller)
               << "\"";
    return ::testing::AssertionSuccess();
}

// TAVIMOR_TEST_PIN_WAIT (seconds) waits longer, to look at a slower person's run by hand (with
// TAVIMOR_TEST_SCREENSHOTS for what the window shows).
std::chrono::seconds pinWait()
{
    const char* wait = std::getenv("TAVIMOR_TEST_PIN_WAIT");
    return std::chrono::seconds(wait ? std::max(20, std::atoi(wait)) : 20);
}

TEST_F(CardScenario, DISABLED_PinTypedTwentySecondsAfterTheQuestion)
{
    GtkWindow* pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog";
    ASSERT_TRUE(waitsAtTheQuestion(harness, pin, pinWait()));
    support::captureScreen(harness.window, "card_pin_question_after_the_wait");
    ASSERT_TRUE(type(pin, kPin));
    EXPECT_EQ(certificateTheServerSaw(), "CN=Dr Anna Weber");
    support::captureScreen(harness.window, "card_signed_in");
}

TEST_F(CardScenario, DISABLED_WrongPinThenRightFifteenSecondsLater)
{
    GtkWindow* pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog";
    ASSERT_TRUE(type(pin, "0000"));
    GtkWindow* again = nullptr;
    ASSERT_TRUE(support::runLoopUntil(
        [&] {
            again = dialogTitled("PIN required");
            return again && anyLabelContains(again, "not accepted");
        },
        std::chrono::seconds(20)))
        << "no second PIN dialog saying the PIN was wrong";
    ASSERT_TRUE(waitsAtTheQuestion(harness, again, std::chrono::seconds(15)));
    ASSERT_TRUE(type(again, kPin));
    EXPECT_EQ(certificateTheServerSaw(), "CN=Dr Anna Weber");
}

// The error page's Reload after Cancel at the PIN asks again, with the same time to answer.
TEST_F(CardScenario, DISABLED_ReloadAfterCancelThenPinTypedTwentySecondsLater)
{
    GtkWindow* pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog";
    ASSERT_TRUE(press(pin, {"Escape"}));
    expectErrorPage(backend::ShownPage::noCertificatePage);
    harness.controller->reload();
    pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog after Reload";
    // The error page stays until the page that waited for the PIN replaces it.
    ASSERT_TRUE(waitsAtTheQuestion(harness, pin, std::chrono::seconds(20), backend::ShownPage::noCertificatePage));
    ASSERT_TRUE(type(pin, kPin));
    EXPECT_EQ(certificateTheServerSaw(), "CN=Dr Anna Weber");
}

// The same load, with a navigation timeout shorter than a person takes to type a PIN. It must
// still be long enough for the card's question to come up: under the sanitizers, starting the
// engine's processes and reaching the handshake took more than 2 s.
class SlowCardScenario : public CardScenario {
protected:
    static constexpr std::chrono::seconds kNavigationTimeout{4};
    void SetUp() override { startLoading(kNavigationTimeout); }
};

TEST_F(SlowCardScenario, DISABLED_PinTypedAfterTheNavigationTimeout)
{
    GtkWindow* pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog";
    // Longer than the timeout with the question open: the wait is the person's, not the server's.
    ASSERT_TRUE(waitsAtTheQuestion(harness, pin, kNavigationTimeout + std::chrono::seconds(1)));
    ASSERT_TRUE(type(pin, kPin));
    EXPECT_EQ(certificateTheServerSaw(), "CN=Dr Anna Weber");
}

// A server other than the front end's is loaded through the engine's API, and the engine ends that
// handshake 10 s after the load started; a PIN typed later fails the load. Nothing failed on the
// network: the page says that no PIN was given in time (Reload asks again). The engine has started
// before that load: otherwise, under the sanitizers on a busy machine, starting its processes can
// take the 10 s before the PIN is even asked.
class OtherServerCardScenario : public CardScenario {
protected:
    void SetUp() override
    {
        plainServer.route("/", [](const Request&) { return Response::html("<!doctype html><title>plain</title>"); });
        plainServer.start(0);
        startLoading(tavimor::browser::kDefaultNavigationTimeout, "https://127.0.0.1:9/", plainServer.url("/"));
    }
    // Asks for no card: its page starts the engine's processes.
    devserver::HttpsServer plainServer{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
};

TEST_F(OtherServerCardScenario, DISABLED_QuestionOpenWhenTheEngineEndsTheHandshake)
{
    GtkWindow* pin = waitForDialog("PIN required");
    ASSERT_NE(pin, nullptr) << "no PIN dialog";
    // Past the engine's 10 s: typed now, the PIN reaches a handshake the engine has ended. The
    // first server's page stays meanwhile.
    ASSERT_TRUE(waitsAtTheQuestion(harness, pin, std::chrono::seconds(12), backend::ShownPage::page));
    ASSERT_TRUE(type(pin, kPin));
    expectErrorPage(backend::ShownPage::noCertificatePage);
}

// Runs <fixture>.DISABLED_<name> in a fresh copy of this program; its output on failure.
::testing::AssertionResult scenarioPasses(const std::string& name, const std::string& fixture = "CardScenario")
{
    const std::string filter = "--gtest_filter=" + fixture + ".DISABLED_" + name;
    const char* argv[] = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                      &out, nullptr, &status, &error)) {
        auto failure = ::testing::AssertionFailure() << error->message;
        g_error_free(error);
        return failure;
    }
    std::string output = out ? out : "";
    g_free(out);
    if (!g_spawn_check_wait_status(status, nullptr) || output.find("[  PASSED  ] 1 test") == std::string::npos)
        return ::testing::AssertionFailure() << name << " failed:\n" << output;
    return ::testing::AssertionSuccess();
}

// The card of this run: one certificate, then a second one for the last test.
class BrowserClientCertificateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(cardFolderSet);
        ASSERT_TRUE(support::runCommand({"softhsm2-util", "--init-token", "--free", "--label", kTokenLabel, "--pin",
                                         kPin, "--so-pin", "12345678"}));
        ASSERT_TRUE(support::runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                         inCard("ca.key"), "-out", inCard("ca.crt"), "-days", "30", "-subj",
                                         "/CN=Tavimor Test Card Authority"}));
        ASSERT_TRUE(putCertificateOnCard("Dr Anna Weber", "01"));
    }
};

TEST_F(BrowserClientCertificateTest, ServerGetsTheCardsCertificateAfterThePin)
{
    EXPECT_TRUE(scenarioPasses("PinThenCertificate"));
}

TEST_F(BrowserClientCertificateTest, WrongPinAsksAgainWithTheCardsAnswer)
{
    EXPECT_TRUE(scenarioPasses("WrongPinThenRight"));
}

TEST_F(BrowserClientCertificateTest, APinTypedSlowerThanTheNavigationTimeoutStillCounts)
{
    EXPECT_TRUE(scenarioPasses("PinTypedAfterTheNavigationTimeout", "SlowCardScenario"));
}

TEST_F(BrowserClientCertificateTest, APinTypedAfterTwentySecondsSignsIn)
{
    EXPECT_TRUE(scenarioPasses("PinTypedTwentySecondsAfterTheQuestion"));
}

TEST_F(BrowserClientCertificateTest, TheRightPinFifteenSecondsAfterAWrongOneSignsIn)
{
    EXPECT_TRUE(scenarioPasses("WrongPinThenRightFifteenSecondsLater"));
}

TEST_F(BrowserClientCertificateTest, ReloadAfterCancelGivesThePinTheSameTime)
{
    EXPECT_TRUE(scenarioPasses("ReloadAfterCancelThenPinTypedTwentySecondsLater"));
}

TEST_F(BrowserClientCertificateTest, AHandshakeEndedDuringTheQuestionIsNoNetworkFailure)
{
    EXPECT_TRUE(scenarioPasses("QuestionOpenWhenTheEngineEndsTheHandshake", "OtherServerCardScenario"));
}

TEST_F(BrowserClientCertificateTest, CancelAtThePinEndsInTheErrorPage)
{
    EXPECT_TRUE(scenarioPasses("CancelAtPin"));
}

// Last: the second certificate stays on the card.
TEST_F(BrowserClientCertificateTest, TwoCertificatesAreTheUsersChoice)
{
    ASSERT_TRUE(putCertificateOnCard("Dr Ben Keller", "02"));
    EXPECT_TRUE(scenarioPasses("ChooseSecond"));
    EXPECT_TRUE(scenarioPasses("CancelAtChooser"));
}

}  // namespace
