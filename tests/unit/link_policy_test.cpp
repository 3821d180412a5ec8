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

TEST(LinkPolicyTest, HostsAreReadOneWayForOriginsAndSites)
{
    struct Case {
        const char* address;
        const char* host;
        const char* origin;
    };
    const Case cases[] = {
        {"HTTPS://Doctors.EXAMPLE.org:443/patients", "doctors.example.org", "https://doctors.example.org"},
        {"http://Intranet.Example:8080/", "intranet.example", "http://intranet.example:8080"},
        {"https://[::1]:3000/", "::1", "https://[::1]:3000"},
        {"https:///no-host", "", ""},
        {"mailto:dr.who@example.org", "", ""},
        {"file:///etc/hosts", "", ""},
        {"not an address", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser::webHost(c.address), c.host) << c.address;
        EXPECT_EQ(browser::webOrigin(c.address), c.origin) << c.address;
    }
}

// The origin the window names beside "Back to the service": another site's, never the front
// end's, and never one made up for an address that has none.
TEST(LinkPolicyTest, ForeignOriginIsAnotherWebSitesOnly)
{
    struct Case {
        const char* frontEnd;
        const char* before;  // the origin named for the page before it
        const char* address;
        const char* foreign;
    };
    const Case cases[] = {
        {"https://doctors.example.org", "", "https://doctors.example.org/patients?id=4#notes", ""},
        {"https://doctors.example.org", "", "HTTPS://Doctors.EXAMPLE.org:443/", ""},
        {"https://doctors.example.org", "", "https://sign-in.example.com/login?next=%2F", "https://sign-in.example.com"},
        {"https://doctors.example.org", "", "https://Sign-In.Example.COM/", "https://sign-in.example.com"},
        // The same host on another port or scheme is another site.
        {"https://doctors.example.org", "", "https://doctors.example.org:8443/", "https://doctors.example.org:8443"},
        {"https://doctors.example.org", "", "http://doctors.example.org/", "http://doctors.example.org"},
        {"https://localhost:8443", "", "https://localhost:8443/ward", ""},
        {"https://localhost:8443", "", "https://localhost/ward", "https://localhost"},
        {"https://localhost:8443", "", "http://[::1]:8443/", "http://[::1]:8443"},
        // A blob is its maker's: another site's is named, the front end's own is not.
        {"https://doctors.example.org", "", "blob:https://sign-in.example.com/0a1b", "https://sign-in.example.com"},
        {"https://doctors.example.org", "", "BLOB:https://Sign-In.example.com/0a1b", "https://sign-in.example.com"},
        {"https://doctors.example.org", "", "blob:https://doctors.example.org/0a1b", ""},
        {"https://doctors.example.org", "", "blob:null/0a1b", ""},
        // No web origin, nothing to name: blank and local pages.
        {"https://doctors.example.org", "", "about:blank", ""},
        {"https://doctors.example.org", "", "data:text/html,<b>hi</b>", ""},
        {"https://doctors.example.org", "", "file:///home/doctor/notes.txt", ""},
        {"https://doctors.example.org", "", "https:///no-host", ""},
        {"https://doctors.example.org", "", "", ""},
        // Without a front end every web site is another's.
        {"", "", "https://doctors.example.org/", "https://doctors.example.org"},
        {"", "", "about:blank", ""},
        // An empty document is the page's that put it there: another site's keeps its name.
        {"https://doctors.example.org", "https://sign-in.example.com", "about:blank", "https://sign-in.example.com"},
        {"https://doctors.example.org", "https://sign-in.example.com", "About:Blank#top", "https://sign-in.example.com"},
        {"https://doctors.example.org", "https://sign-in.example.com", "about:blank?x=1", "https://sign-in.example.com"},
        // Any other document is named for itself, whatever came before.
        {"https://doctors.example.org", "https://sign-in.example.com", "https://doctors.example.org/", ""},
        {"https://doctors.example.org", "https://sign-in.example.com", "blob:https://doctors.example.org/0a1b", ""},
        {"https://doctors.example.org", "https://sign-in.example.com", "about:blankish", ""},
        {"https://doctors.example.org", "https://sign-in.example.com", "data:text/html,<b>hi</b>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::foreignOriginAfter(c.before, c.address, c.frontEnd), c.foreign)
            << c.address << " after " << c.before << " for " << c.frontEnd;
}

TEST(LinkPolicyTest, OnlyTheAllowListGoesToTheDesktopWithoutAQuestion)
{
    using browser::HandOff;
    struct Case {
        const char* address;
        HandOff expected;
    };
    const Case cases[] = {
        {"mailto:dr.who@example.org", HandOff::direct},
        {"tel:+441234567", HandOff::direct},
        {"TEL:+441234567", HandOff::direct},
        {"sip:ward3@pbx.example.org", HandOff::direct},
        {"callto:+441234567", HandOff::direct},
        {"https://example.com/results", HandOff::direct},
        // Anything else names the program first.
        {"http://example.com/", HandOff::confirm},
        {"zoommtg://join?id=1", HandOff::confirm},
        {"ms-word:ofe|u|https://example.com/a.docx", HandOff::confirm},
        {"sips:ward3@pbx.example.org", HandOff::confirm},
        // Files here or on a share, and launchers, never.
        {"file:///home/doctor/.bashrc", HandOff::never},
        {"smb://host/share/x", HandOff::never},
        {"SMB://host/share/x", HandOff::never},
        {"nfs://host/export", HandOff::never},
        {"sftp://host/file", HandOff::never},
        {"ssh://host", HandOff::never},
        {"https://example.com/tool.desktop", HandOff::never},
        {"https://example.com/tool.DESKTOP?x=1", HandOff::never},
        {"https://example.com/tool%2Edesktop", HandOff::never},
        {"https://example.com/tool.%44esktop", HandOff::never},
        {"zoommtg://x/TOOL.%64ESKTOP", HandOff::never},
        {"https://example.com/tool.desktop/", HandOff::never},
        {"zoommtg://x/launcher.desktop#top", HandOff::never},
        {"not an address", HandOff::never},
        {"", HandOff::never},
        // A query or fragment that merely mentions it is not a launcher.
        {"https://example.com/help?file=tool.desktop", HandOff::direct},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::handOffFor(c.address), c.expected) << c.address;
}

TEST(LinkPolicyTest, ShownAddressesStopBeforeQueryAndFragment)
{
    EXPECT_EQ(browser::addressWithoutQuery("https://doctors.example.org/patients?id=42#notes"),
              "https://doctors.example.org/patients");
    EXPECT_EQ(browser::addressWithoutQuery("https://doctors.example.org/report.pdf#page=2"),
              "https://doctors.example.org/report.pdf");
    EXPECT_EQ(browser::addressWithoutQuery("https://doctors.example.org/"), "https://doctors.example.org/");
}

TEST(LinkPolicyTest, LoggedAddressesCarryNoPathQueryOrRecipient)
{
    EXPECT_EQ(browser::redactedAddress("https://Example.com:8443/patients/42?name=Smith#notes"), "https://example.com:8443");
    EXPECT_EQ(browser::redactedAddress("mailto:jane.smith@example.org?subject=results"), "mailto:");
    EXPECT_EQ(browser::redactedAddress("tel:+441234567"), "tel:");
    EXPECT_EQ(browser::redactedAddress("??"), "(not an address)");
}

}  // namespace
