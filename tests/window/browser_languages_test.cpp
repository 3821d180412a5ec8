// The user's languages reach sites as a browser tells them: in the Accept-Language header and in
// navigator.languages, from the locale the program was started in. The engine reads the locale
// once, so each locale runs in a fresh copy of this test program, started with that environment.

#include "support/browser_harness.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace support = tavimor::testing;
using devserver::Request;
using devserver::Response;

namespace {

constexpr const char* kChildFilter = "DISABLED_LocaleRun.ReportWhatTheServerSaw";

// Runs only in the copy started by LanguagesTest: loads a page and prints what the server received
// and what the page was told, one "key=value" a line.
TEST(DISABLED_LocaleRun, ReportWhatTheServerSaw)
{
    support::BrowserHarness harness;
    harness.server.route("/", [](const Request&) {
        return Response::html(support::buttonPage(
            "", "report('language=' + encodeURIComponent(navigator.language))"));
    });
    harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    ASSERT_TRUE(harness.waitForRequest("/report"));
    for (const auto& request : harness.server.requests())
        if (request.path == "/") {
            std::printf("accept-language=%s\n", request.header("Accept-Language").c_str());
            break;
        }
    std::printf("navigator=%s\n", harness.server.lastQuery("/report")["language"].c_str());
}

struct LocaleCase {
    std::map<std::string, std::string> environment;  // locale variables; all others are unset
    const char* acceptLanguage;
    const char* navigatorLanguage;  // the engine gives pages the first language only
};

std::ostream& operator<<(std::ostream& out, const LocaleCase& c)
{
    for (const auto& [name, value] : c.environment)
        out << name << "=" << value << " ";
    return out;
}

// This test program started again with the locale of `c`, running only the child test above.
// Returns its "key=value" lines; `failure` says what went wrong when it did not pass.
std::map<std::string, std::string> runWithLocale(const LocaleCase& c, std::string& failure)
{
    gchar** environment = g_get_environ();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        environment = g_environ_unsetenv(environment, name);
    for (const auto& [name, value] : c.environment)
        environment = g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
    const std::string filter = std::string("--gtest_filter=") + kChildFilter;
    const char* argv[] = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), environment, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  &out, &err, &status, &error);
    g_strfreev(environment);
    std::map<std::string, std::string> lines;
    if (!ran) {
        failure = error->message;
        g_error_free(error);
        return lines;
    }
    if (!g_spawn_check_wait_status(status, nullptr))
        failure = std::string("the run with this locale failed:\n") + out + err;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);)
        if (auto equals = line.find('='); equals != std::string::npos && line.find(' ') > equals)
            lines[line.substr(0, equals)] = line.substr(equals + 1);
    g_free(out);
    g_free(err);
    return lines;
}

class LanguagesTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LanguagesTest, SitesAreToldTheLocalesLanguages)
{
    std::string failure;
    auto seen = runWithLocale(GetParam(), failure);
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(seen["accept-language"], GetParam().acceptLanguage);
    EXPECT_EQ(seen["navigator"], GetParam().navigatorLanguage);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LanguagesTest,
    ::testing::Values(LocaleCase{{{"LANG", "de_DE.UTF-8"}}, "de-DE,de;q=0.90,en;q=0.80", "de-DE"},
                      LocaleCase{{{"LANG", "C.UTF-8"}}, "en-US", "en-US"},
                      LocaleCase{{{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, "en-US", "en-US"},
                      LocaleCase{{}, "en-US", "en-US"},
                      // LANGUAGE, a list of preferences, decides over LANG, as in every GLib program.
                      LocaleCase{{{"LANG", "en_GB.UTF-8"}, {"LANGUAGE", "fr_CH:de"}},
                                 "fr-CH,fr;q=0.90,de;q=0.80,en;q=0.70", "fr-CH"}));

}  // namespace
