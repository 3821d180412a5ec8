#pragma once
// The shared types of the browser component. Members and their order follow the component's own
// lists: code values are the position in the list.

#include <cstdint>
#include <string_view>

namespace tavimor::browser {

enum class PageLoadState { none, loading, navigationCompleted };

enum class PermissionKind { unknown, microphone, camera, geoLocation, notifications, otherSensors, clipboardRead };

enum class PermissionDecision { none, allow, deny };

// What happens to windows that a page tries to open. `deny` (code 1) refuses them all:
// window.open() returns null and a target=_blank link opens nothing, while the page keeps working.
enum class PopupWindowPolicy { allow, deny, sameWindow };

// "PermissionKind.camera" and so on: the enumeration's name, a full stop, the member's name.
std::string_view qualifiedName(PermissionKind kind);
std::string_view name(PageLoadState state);
std::string_view name(PermissionDecision decision);

}  // namespace tavimor::browser
