// The rules for where an address goes, and how addresses are classified for them.

#include "browser/link_policy.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace browser = tavimor::browser;
using browser::Destination;
using browser::LinkOutcome;
using browser::Opening;

namespace {

TEST(LinkPolicyTest, TableDecidesEveryCombinationExactlyOnce)
{
    std::set<std::tuple<Opening, Destination, bool>> seen;
    for (const auto& rule : browser::linkRules())
        EXPECT_TRUE(seen.emplace(rule.opening, rule.destination, rule.byUser).second)
            << "a second rule for the same case";
    EXPECT_EQ(seen.size(), 2u * 6u * 2u);
}

TEST(LinkPolicyTest, DecisionsThatKeepTheFrontEndSafe)
{
    struct Case {
        Opening opening;
        Destination destination;
        bool byUser;
        LinkOutcome expected;
    };
    const Case cases[] = {
        // Outside content the user asked for goes to their browser; the page alone opens nothing.
        {Opening::newWindow, Destination::otherWeb, true, LinkOutcome::openInDesktop},
        {Opening::newWindow, Destination::otherWeb, false, LinkOutcome::popupPolicy},
        {Opening::newWindow, Destination::frontEnd, true, LinkOutcome::popupPolicy},
        // Sign-in round trips keep working in the window.
        {Opening::sameWindow, Destination::otherWeb, false, LinkOutcome::load},
        {Opening::sameWindow, Destination::frontEnd, false, LinkOutcome::load},
        // Mail and phone links never replace the front end, and only the user starts them.
        {Opening::sameWindow, Destination::desktopScheme, true, LinkOutcome::openInDesktop},
        {Opening::sameWindow, Destination::desktopScheme, false, LinkOutcome::refuse},
        {Opening::newWindow, Destination::desktopScheme, false, LinkOutcome::refuse},
        // Local addresses and unencrypted remote pages never become the page.
        {Opening::sameWindow, Destination::local, true, LinkOutcome::refuse},
        {Opening::newWindow, Destination::local, true, LinkOutcome::refuse},
        {Opening::sameWindow, Destination::plainHttp, true, LinkOutcome::refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::decideLink(c.opening, c.destination, c.byUser), c.expected)
            << static_cast<int>(c.opening) << "/" << static_cast<int>(c.destination) << "/" << c.byUser;
}

TEST(LinkPolicyTest, AddressesAreClassifiedAgainstTheFrontEndsOrigin)
{
    const std::string frontEnd = "https://doctors.example.org";
    struct Case {
        const char* address;
        Destination expected;
    };
    const Case cases[] = {
        {"https://doctors.example.org/patients?id=4", Destination::frontEnd},
        {"HTTPS://Doctors.Example.org:443/", Destination::frontEnd},
        {"blob:https://doctors.example.org/0a1b", Destination::frontEnd},
        {"https://doctors.example.org:8443/", Destination::otherWeb},
        {"http://doctors.example.org/", Destination::plainHttp},
        {"https://sign-in.example.com/login", Destination::otherWeb},
        {"http://localhost:8080/", Destination::otherWeb},
        {"http://127.0.0.1/", Destination::otherWeb},
        {"http://[::1]:3000/", Destination::otherWeb},
        {"http://127.0.0.1.example.com/", Destination::plainHttp},
        {"http://evil-localhost.com/", Destination::plainHttp},
        {"mailto:dr.who@example.org?subject=Patient%2042", Destination::desktopScheme},
        {"tel:+441234567", Destination::desktopScheme},
        {"file:///etc/passwd", Destination::local},
        {"data:text/html,<b>hi</b>", Destination::local},
        {"javascript:alert(1)", Destination::local},
        {"about:blank", Destination::blank},
        {"about:config", Destination::local},
        {"https:///no-host", Destination::local},
        {"not an address", Destination::local},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::classifyAddress(c.address, frontEnd), c.expected) << c.address;
    // Without a front end, nothing is the front end's.
    EXPECT_EQ(browser::classifyAddress("https://doctors.example.org/", ""), Destination::otherWeb);
}

TEST(LinkPolicyTest, LoggedAddressesCarryNoPathQueryOrRecipient)
{
    EXPECT_EQ(browser::redactedAddress("https://Example.com:8443/patients/42?name=Smith#notes"), "https://example.com:8443");
    EXPECT_EQ(browser::redactedAddress("mailto:jane.smith@example.org?subject=results"), "mailto:");
    EXPECT_EQ(browser::redactedAddress("tel:+441234567"), "tel:");
    EXPECT_EQ(browser::redactedAddress("??"), "(not an address)");
}

}  // namespace
