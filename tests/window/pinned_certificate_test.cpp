// The certificate a build pins for its front end: a private authority whose certificates the
// front end's host may present, or the front end's own certificate while it is valid. Whatever
// the pin does not vouch for is refused as before, with the engine's error page.

#include "browser/webkit/testing_access.h"
#include "support/browser_harness.h"
#include "support/process_tree.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

namespace browser = tavimor::browser;
namespace support = tavimor::testing;
namespace backend = tavimor::browser::webkit::testing;
using backend::ShownPage;
using browser::PageLoadState;
using devserver::Request;
using devserver::Response;

namespace {

struct PinCase {
    const char* name;
    const char* pin;          // the PEM file the build trusts for "localhost"
    const char* serverCert;   // what the front end presents
    const char* serverKey;
    const char* host;         // as the address names the front end
    bool loads;
};

std::ostream& operator<<(std::ostream& out, const PinCase& pinCase)
{
    return out << pinCase.name;
}

class PinnedCertificateTest : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinnedCertificateTest, LoadsTheFrontEndOnlyWhenThePinVouchesForIt)
{
    const PinCase& pinCase = GetParam();
    support::EngineDataDirectory storage{"tavimor-pin"};
    devserver::HttpsServer server(pinCase.serverCert, pinCase.serverKey);
    server.route("/", [](const Request&) {
        return Response::html(support::buttonPage("", "report('shown=1')"));
    });
    server.route("/next", [](const Request&) { return Response::html(support::buttonPage("", "report('next=1')")); });
    server.route("/report", [](const Request&) { return Response::text("ok"); });
    server.start(0);

    support::BrowserHarness harness;
    auto options = support::trustingTestServer(storage.path());
    options.trustedCertificatePem = support::readFile(pinCase.pin);
    ASSERT_FALSE(options.trustedCertificatePem.empty()) << pinCase.pin;
    ASSERT_TRUE(harness.start({}, options));

    ASSERT_TRUE(harness.loadAndWait(server.url("/", pinCase.host)));
    // One navigation either way: a page let through by the pin is the same navigation, loaded
    // again, not a failure followed by a second load.
    EXPECT_EQ(harness.states, (std::vector<PageLoadState>{PageLoadState::loading, PageLoadState::navigationCompleted}));
    EXPECT_FALSE(backend::handlesTlsErrors(*harness.controller)) << "something besides the pin handles certificate errors";
    if (pinCase.loads) {
        ASSERT_TRUE(support::runLoopUntil([&] { return server.received("/report"); })) << "the front end never ran";
        EXPECT_EQ(backend::shownPage(*harness.controller), ShownPage::page);
        // The host's certificate stays allowed: the next page loads at once.
        ASSERT_TRUE(harness.loadAndWait(server.url("/next", pinCase.host)));
        ASSERT_TRUE(support::runLoopUntil([&] { return server.requestCount("/report") >= 2; }));
        EXPECT_EQ(server.requestCount("/next"), 1u);
        EXPECT_EQ(harness.states.size(), 4u);
    } else {
        ASSERT_TRUE(support::runLoopUntil(
            [&] { return backend::shownPage(*harness.controller) == ShownPage::untrustedCertificatePage; }))
            << "shown: " << static_cast<int>(backend::shownPage(*harness.controller));
        // Refused in the handshake: no request ever reached the front end.
        EXPECT_TRUE(server.requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pins, PinnedCertificateTest,
    ::testing::Values(
        // A private deployment's authority and a certificate it signed for the host.
        PinCase{"authorityVouchesForTheHost", TAVIMOR_TEST_CA_CERT, TAVIMOR_CA_LEAF_CERT, TAVIMOR_CA_LEAF_KEY,
                "localhost", true},
        // The same certificate at another name of the same server: the pin is for localhost only.
        PinCase{"authorityAtAnotherHost", TAVIMOR_TEST_CA_CERT, TAVIMOR_CA_LEAF_CERT, TAVIMOR_CA_LEAF_KEY,
                "127.0.0.1", false},
        // A certificate the authority did not sign.
        PinCase{"authorityDidNotSign", TAVIMOR_TEST_CA_CERT, TAVIMOR_UNTRUSTED_CERT, TAVIMOR_UNTRUSTED_KEY,
                "localhost", false},
        // The front end's own certificate, valid.
        PinCase{"ownCertificate", TAVIMOR_TEST_CERT, TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY, "localhost", true},
        // The front end's own certificate, expired in 2021: presented exactly as pinned, and refused.
        PinCase{"ownCertificateExpired", TAVIMOR_EXPIRED_CERT, TAVIMOR_EXPIRED_CERT, TAVIMOR_EXPIRED_KEY,
                "localhost", false}),
    [](const ::testing::TestParamInfo<PinCase>& info) { return std::string(info.param.name); });

// The engine keeps a certificate allowed through the pin in its network process. When that process
// is ended (a crash, or the system's out-of-memory killer), the engine starts a new one that knows
// nothing of it: the certificate is refused again, and the pin must vouch for it again, or the
// doctor is locked out until the program restarts.
TEST(PinnedCertificateRestartTest, TheFrontEndLoadsAgainAfterTheNetworkProcessWasEnded)
{
    support::EngineDataDirectory storage{"tavimor-pin"};
    devserver::HttpsServer server(TAVIMOR_CA_LEAF_CERT, TAVIMOR_CA_LEAF_KEY);
    server.route("/", [](const Request&) { return Response::html(support::buttonPage("", "report('shown=1')")); });
    server.route("/report", [](const Request&) { return Response::text("ok"); });
    server.start(0);

    support::BrowserHarness harness;
    auto options = support::trustingTestServer(storage.path());
    options.trustedCertificatePem = support::readFile(TAVIMOR_TEST_CA_CERT);
    ASSERT_TRUE(harness.start({}, options));
    ASSERT_TRUE(harness.loadAndWait(server.url("/", "localhost")));
    ASSERT_TRUE(support::runLoopUntil([&] { return server.requestCount("/report") >= 1; }));

    for (int round = 1; round <= 2; ++round) {
        // This test's own network process: the kernel keeps 15 characters of its name.
        const auto networkProcesses = support::descendantsNamed(getpid(), "WebKitNetworkPr");
        ASSERT_FALSE(networkProcesses.empty()) << "no network process found below this test";
        for (pid_t pid : networkProcesses)
            ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_TRUE(support::runLoopUntil([&] {
            const auto alive = support::descendantsNamed(getpid(), "WebKitNetworkPr");
            return std::none_of(networkProcesses.begin(), networkProcesses.end(), [&](pid_t pid) {
                return std::find(alive.begin(), alive.end(), pid) != alive.end();
            });
        })) << "the network process did not end";

        // F5, as the doctor would; once more if the first reload met the network process going.
        const std::size_t loads = server.requestCount("/");
        for (int reloads = 0; reloads < 3 && server.requestCount("/") == loads; ++reloads) {
            const std::size_t completions = harness.completions();
            harness.controller->reload();
            ASSERT_TRUE(harness.waitForCompletions(completions + 1));
            support::runLoopUntil([&] { return server.requestCount("/") > loads; }, std::chrono::seconds(2));
        }
        EXPECT_GT(server.requestCount("/"), loads) << "round " << round << ": no request reached the front end";
        ASSERT_TRUE(support::runLoopUntil([&] { return server.requestCount("/report") >= 1u + round; }))
            << "round " << round;
        EXPECT_TRUE(support::runLoopUntil([&] { return backend::shownPage(*harness.controller) == ShownPage::page; }))
            << "round " << round << ", shown: " << static_cast<int>(backend::shownPage(*harness.controller));
    }
}

}  // namespace
