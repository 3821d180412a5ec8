#include "toolkit/program_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace tavimor;

namespace {

std::optional<std::string> variable(gchar** environment, const char* name)
{
    const gchar* value = g_environ_getenv(environment, name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The program changes its own environment; a program started through the launch context gets the
// environment as the program found it. The record is one per process: each case its own names.
TEST(ProgramEnvironment, AStartedProgramGetsEachVariableAsTheProgramFoundIt)
{
    unsetenv("TAVIMOR_TEST_UNSET");
    setenv("TAVIMOR_TEST_USERS", "events", 1);
    setenv("TAVIMOR_TEST_EMPTY", "", 1);
    setenv("TAVIMOR_TEST_UNTOUCHED", "kept", 1);

    tk::setProgramVariable("TAVIMOR_TEST_UNSET", "cairo");
    // Added to what the user set, then changed again: the user's value is what was found.
    tk::setProgramVariable("TAVIMOR_TEST_USERS", "events,gl-disable");
    tk::setProgramVariable("TAVIMOR_TEST_USERS", "events,gl-disable,more");
    // A value the user set, an empty one too, wins over the program's default.
    EXPECT_FALSE(tk::setProgramVariableUnlessSet("TAVIMOR_TEST_EMPTY", "1"));
    EXPECT_TRUE(tk::setProgramVariableUnlessSet("TAVIMOR_TEST_DEFAULT", "1"));

    // The program's own process has its switches.
    EXPECT_STREQ(std::getenv("TAVIMOR_TEST_UNSET"), "cairo");
    EXPECT_STREQ(std::getenv("TAVIMOR_TEST_USERS"), "events,gl-disable,more");
    EXPECT_STREQ(std::getenv("TAVIMOR_TEST_EMPTY"), "");
    EXPECT_STREQ(std::getenv("TAVIMOR_TEST_DEFAULT"), "1");

    std::vector<tk::VariableAsFound> found;
    for (const auto& v : tk::programVariablesAsFound())
        if (v.name.starts_with("TAVIMOR_TEST_"))
            found.push_back(v);
    EXPECT_EQ(found, (std::vector<tk::VariableAsFound>{{"TAVIMOR_TEST_UNSET", std::nullopt},
                                                       {"TAVIMOR_TEST_USERS", "events"},
                                                       {"TAVIMOR_TEST_DEFAULT", std::nullopt}}));

    auto context = tk::launchContextAsFound();
    ASSERT_TRUE(context);
    gchar** started = g_app_launch_context_get_environment(context.get());
    EXPECT_EQ(variable(started, "TAVIMOR_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(variable(started, "TAVIMOR_TEST_USERS"), "events");
    EXPECT_EQ(variable(started, "TAVIMOR_TEST_EMPTY"), "");
    EXPECT_EQ(variable(started, "TAVIMOR_TEST_DEFAULT"), std::nullopt);
    EXPECT_EQ(variable(started, "TAVIMOR_TEST_UNTOUCHED"), "kept");
    g_strfreev(started);
}

}  // namespace
