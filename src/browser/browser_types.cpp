/*
 * Turns the browser component's enumerations into their text names, with one switch per
 * enumeration that names every member. A value outside the list, such as one cast from a bad code,
 * falls through the switch to the name of the list's first member.
 */
#include "browser/browser_types.h"

namespace tavimor::browser {

std::string_view qualifiedName(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::unknown: return "PermissionKind.unknown";
    case PermissionKind::microphone: return "PermissionKind.microphone";
    case PermissionKind::camera: return "PermissionKind.camera";
    case PermissionKind::geoLocation: return "PermissionKind.geoLocation";
    case PermissionKind::notifications: return "PermissionKind.notifications";
    case PermissionKind::otherSensors: return "PermissionKind.otherSensors";
    case PermissionKind::clipboardRead: return "PermissionKind.clipboardRead";
    }
    // Reached only by a value that is no member, which then reads as unknown and never as an empty
    // view.
    return "PermissionKind.unknown";
}

std::string_view name(PageLoadState state)
{
    switch (state) {
    case PageLoadState::none: return "none";
    case PageLoadState::loading: return "loading";
    case PageLoadState::navigationCompleted: return "navigationCompleted";
    }
    // A value outside the list reads as none, as PageLoadState::none would.
    return "none";
}

std::string_view name(PermissionDecision decision)
{
    switch (decision) {
    case PermissionDecision::none: return "none";
    case PermissionDecision::allow: return "allow";
    case PermissionDecision::deny: return "deny";
    }
    return "none";
}

}  // namespace tavimor::browser
