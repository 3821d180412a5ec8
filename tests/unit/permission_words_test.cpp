// The permission dialog's line in plain words: one sentence for each kind a page can ask for, so
// that a person can tell what they are deciding without knowing the engine's names.

#include "browser/browser_types.h"
#include "home/permission_dialog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavimor::home {
namespace {

using browser::PermissionKind;

struct WordsCase {
    PermissionKind kind;
    const char* words;
};

TEST(PermissionWords, EachKindIsSaidInPlainWords)
{
    const WordsCase cases[] = {
        {PermissionKind::unknown, "The page wants a permission of a kind this program cannot name."},
        {PermissionKind::microphone, "The page wants to use your microphone."},
        {PermissionKind::camera, "The page wants to use your camera."},
        {PermissionKind::geoLocation, "The page wants to know your location."},
        {PermissionKind::notifications, "The page wants to show notifications on your desktop."},
        {PermissionKind::otherSensors, "The page wants to use this computer's motion, light or other sensors."},
        {PermissionKind::clipboardRead, "The page wants to read what you copied."},
    };
    std::set<std::string> distinct;
    for (const auto& c : cases) {
        EXPECT_EQ(whatIsAsked(c.kind), c.words) << browser::qualifiedName(c.kind);
        distinct.insert(std::string(whatIsAsked(c.kind)));
    }
    EXPECT_EQ(distinct.size(), std::size(cases)) << "two kinds read the same";
}

}  // namespace
}  // namespace tavimor::home
