/*
 * Checks that popupWindowPolicyFromCode turns a code into the policy at that place in the list and
 * refuses every other code, and that the start-up uses deny.
 */
#include "browser/browser_types.h"
#include "browser/startup_sequence.h"

#include <gtest/gtest.h>

#include <optional>

using tavimor::browser::PopupWindowPolicy;
using tavimor::browser::popupWindowPolicyFromCode;

namespace {

TEST(PopupWindowPolicyCode, IsThePolicysPlaceInTheListAndNothingOutsideIt)
{
    // std::nullopt marks a refused code; -1 and 3 sit just outside either end of the range 0 to 2.
    const struct {
        int code;
        std::optional<PopupWindowPolicy> policy;
    } cases[] = {
        {0, PopupWindowPolicy::allow},
        {1, PopupWindowPolicy::deny},
        {2, PopupWindowPolicy::sameWindow},
        {-1, std::nullopt},
        {3, std::nullopt},
        {42, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(popupWindowPolicyFromCode(c.code), c.policy) << c.code;
    // The start-up's code 1 refuses every window a page tries to open.
    EXPECT_EQ(tavimor::browser::kStartupPopupWindowPolicy, PopupWindowPolicy::deny);
}

}  // namespace
