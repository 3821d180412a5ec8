#pragma once
// The shared types of the browser component. Members and their order follow the component's own
// lists: code values are the position in the list.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavimor::browser {

enum class PageLoadState { none, loading, navigationCompleted };

enum class PermissionKind { unknown, microphone, camera, geoLocation, notifications, otherSensors, clipboardRead };

enum class PermissionDecision { none, allow, deny };

// What happens to windows that a page tries to open. `deny` (code 1) refuses them all:
// window.open() returns null and a target=_blank link opens nothing, while the page keeps working.
enum class PopupWindowPolicy { allow, deny, sameWindow };

// The policy with the given code (its position in the list), or none for a code outside it.
constexpr std::optional<PopupWindowPolicy> popupWindowPolicyFromCode(int code)
{
    switch (code) {
    case 0: return PopupWindowPolicy::allow;
    case 1: return PopupWindowPolicy::deny;
    case 2: return PopupWindowPolicy::sameWindow;
    }
    return std::nullopt;
}

// The devices a page captures from now. A device the page has muted still counts: the page holds it.
struct MediaCapture {
    bool microphone = false;
    bool camera = false;
    bool any() const { return microphone || camera; }
    bool operator==(const MediaCapture&) const = default;
};

// "PermissionKind.camera" and so on: the enumeration's name, a full stop, the member's name.
std::string_view qualifiedName(PermissionKind kind);
std::string_view name(PageLoadState state);
std::string_view name(PermissionDecision decision);

}  // namespace tavimor::browser
