// Deciding permission requests: the handler asks the prompt on the page's navigation root, once
// per request, and hands back exactly what the user answered.

#include "browser/permission_handler.h"
#include "support/fake_permission_prompt.h"
#include "support/loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace tavimor::browser {
namespace {

using testing::DetachedNavigationRoot;
using testing::FakePermissionPrompt;
using testing::runLoopUntil;

// What one request ended with, as the engine sees it.
struct Outcome {
    bool settled = false;
    std::optional<PermissionDecision> decision;
    std::string error;
};

std::shared_ptr<Outcome> watch(tk::Pending<PermissionDecision> pending)
{
    auto outcome = std::make_shared<Outcome>();
    std::move(pending).onSettled([outcome](tk::Pending<PermissionDecision>& done) {
        try {
            outcome->decision = done.take();
        } catch (const std::exception& e) {
            outcome->error = e.what();
        }
        outcome->settled = true;
    });
    return outcome;
}

class PermissionHandlerTest : public ::testing::Test {
protected:
    PermissionHandlerTest() { key.attach(&root); }

    std::shared_ptr<Outcome> request(PermissionKind kind, bool isUserInitiated = true,
                                     const std::string& address = "https://localhost:8443/patients?id=7")
    {
        return watch(handlePermissionRequest(key, prompt, address, kind, isUserInitiated));
    }

    DetachedNavigationRoot root;
    tk::NavigatorKey key;
    FakePermissionPrompt prompt;
};

struct AnswerCase {
    const char* name;
    PermissionDecision answer;
};

void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class PermissionHandlerAnswers : public PermissionHandlerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PermissionHandlerAnswers, ReturnsWhatTheUserAnsweredOnThePagesRoot)
{
    auto outcome = request(PermissionKind::camera);

    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].root, &root);
    EXPECT_EQ(prompt.asked()[0].kind, PermissionKind::camera);
    EXPECT_EQ(prompt.asked()[0].origin, "https://localhost:8443");
    // Nothing is decided before the user answers.
    testing::drainLoop();
    EXPECT_FALSE(outcome->settled);

    prompt.answerTop(GetParam().answer);
    ASSERT_TRUE(runLoopUntil([&] { return outcome->settled; }));
    EXPECT_EQ(outcome->error, "");
    EXPECT_EQ(outcome->decision, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(UserAnswers, PermissionHandlerAnswers,
                         ::testing::Values(AnswerCase{"Allow", PermissionDecision::allow},
                                           AnswerCase{"Deny", PermissionDecision::deny},
                                           AnswerCase{"Dismissed", PermissionDecision::none}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PermissionHandlerTest, WithoutANavigationRootOnScreenFailsAtOnceAndAsksNobody)
{
    key.attach(nullptr);
    auto pending = handlePermissionRequest(key, prompt, "https://localhost:8443/", PermissionKind::camera, true);

    EXPECT_TRUE(pending.isCompleted());
    EXPECT_TRUE(pending.hasFailed());
    auto outcome = watch(std::move(pending));
    ASSERT_TRUE(runLoopUntil([&] { return outcome->settled; }));
    EXPECT_FALSE(outcome->decision.has_value());
    EXPECT_NE(outcome->error, "");
    EXPECT_TRUE(prompt.asked().empty());
}

TEST_F(PermissionHandlerTest, TheSameKindRequestedAgainAsksAgainEvenAfterAnAllow)
{
    auto first = request(PermissionKind::geoLocation);
    prompt.answerTop(PermissionDecision::allow);
    ASSERT_TRUE(runLoopUntil([&] { return first->settled; }));
    ASSERT_EQ(first->decision, PermissionDecision::allow);

    auto second = request(PermissionKind::geoLocation);
    ASSERT_EQ(prompt.asked().size(), 2u);
    testing::drainLoop();
    EXPECT_FALSE(second->settled) << "a remembered answer was reused";

    prompt.answerTop(PermissionDecision::deny);
    ASSERT_TRUE(runLoopUntil([&] { return second->settled; }));
    EXPECT_EQ(second->decision, PermissionDecision::deny);
}

TEST_F(PermissionHandlerTest, AnUnsetUserInitiatedFlagAsksTheSameQuestion)
{
    auto initiated = request(PermissionKind::notifications, /*isUserInitiated=*/true);
    prompt.answerTop(PermissionDecision::allow);
    auto unprompted = request(PermissionKind::notifications, /*isUserInitiated=*/false);
    prompt.answerTop(PermissionDecision::allow);

    ASSERT_EQ(prompt.asked().size(), 2u);
    EXPECT_EQ(prompt.asked()[1].kind, prompt.asked()[0].kind);
    EXPECT_EQ(prompt.asked()[1].origin, prompt.asked()[0].origin);
    ASSERT_TRUE(runLoopUntil([&] { return initiated->settled && unprompted->settled; }));
    EXPECT_EQ(unprompted->decision, PermissionDecision::allow);
}

TEST_F(PermissionHandlerTest, TwoRequestsAtOnceAreEachAskedAndEachGetsItsOwnAnswer)
{
    auto camera = request(PermissionKind::camera);
    auto clipboard = request(PermissionKind::clipboardRead);

    // Not queued: both are open at once, the later one on top.
    auto open = prompt.open();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0]->kind, PermissionKind::camera);
    EXPECT_EQ(open[1]->kind, PermissionKind::clipboardRead);

    prompt.answerTop(PermissionDecision::deny);
    ASSERT_TRUE(runLoopUntil([&] { return clipboard->settled; }));
    EXPECT_EQ(clipboard->decision, PermissionDecision::deny);
    testing::drainLoop();
    EXPECT_FALSE(camera->settled) << "answering the top dialog answered the one below";
    ASSERT_EQ(prompt.open().size(), 1u);
    EXPECT_EQ(prompt.open()[0]->kind, PermissionKind::camera);

    prompt.answerTop(PermissionDecision::allow);
    ASSERT_TRUE(runLoopUntil([&] { return camera->settled; }));
    EXPECT_EQ(camera->decision, PermissionDecision::allow);
    EXPECT_EQ(clipboard->decision, PermissionDecision::deny);
}

struct OriginCase {
    const char* address;
    const char* origin;  // "" when the address names no origin to show
};

void PrintTo(const OriginCase& c, std::ostream* out)
{
    *out << '"' << c.address << '"';
}

class OriginOfAddress : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginOfAddress, ShowsSchemeHostAndPortOnly)
{
    EXPECT_EQ(originOf(GetParam().address), GetParam().origin) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OriginOfAddress,
    ::testing::Values(OriginCase{"https://localhost:8443/patients?id=7#notes", "https://localhost:8443"},
                      OriginCase{"https://doctors.example.org/", "https://doctors.example.org"},
                      // The default port says nothing a reader needs.
                      OriginCase{"https://doctors.example.org:443/x", "https://doctors.example.org"},
                      OriginCase{"http://127.0.0.1:80/", "http://127.0.0.1"},
                      OriginCase{"http://127.0.0.1:443/", "http://127.0.0.1:443"},
                      OriginCase{"https://[::1]:8443/", "https://[::1]:8443"},
                      // Credentials in front of the host are how a page pretends to be another.
                      OriginCase{"https://doctors.example.org@evil.example/", "https://evil.example"},
                      OriginCase{"https://user:secret@evil.example:8443/", "https://evil.example:8443"},
                      // No host to show: the dialog says it does not know who asks.
                      OriginCase{"", ""}, OriginCase{"not an address", ""}, OriginCase{"about:blank", ""},
                      OriginCase{"data:text/html,<b>hi</b>", ""}, OriginCase{"file:///etc/passwd", ""},
                      OriginCase{"https://exa%0Ample.org/", ""}, OriginCase{"https://", ""}));

}  // namespace
}  // namespace tavimor::browser
