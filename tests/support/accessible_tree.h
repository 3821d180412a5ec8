#pragma once
// What a screen reader reads of this test process's windows: the accessible tree, read over AT-SPI
// from the desktop by a reader in a process of its own (accessible_reader.py), as a screen reader
// walks it. The test's loop runs while the reader reads, so that the toolkit can answer it.

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavimor::testing {

struct AccessibleObject {
    // libatspi's name of the role ("push-button", "heading", "dialog", "document-web").
    std::string role;
    std::set<std::string> states;  // "showing", "visible", "focusable", "focused", "modal", ...
    std::string name;
    std::string description;
    std::string text;      // what its text interface holds
    std::string shortcut;  // the keyboard shortcuts it announces
    std::vector<AccessibleObject> children;

    bool is(const std::string& state) const { return states.contains(state); }
    // This object and every one below it, depth first.
    void forEach(const std::function<void(const AccessibleObject&)>& visit) const;
    // The first object at or below this one that `matches`, depth first; nullptr for none.
    const AccessibleObject* find(const std::function<bool(const AccessibleObject&)>& matches) const;
    const AccessibleObject* findRole(const std::string& role, const std::string& name) const;
    // Every name, description and text at or below this one, one a line: what a reader can say.
    std::string allText() const;
    // The tree as indented lines, for failure messages and notes.
    std::string describe(int depth = 0) const;
};

struct AccessibleReading {
    std::optional<AccessibleObject> application;  // empty when it could not be read
    std::string error;
};

// Reads this process's accessible tree once, running the loop meanwhile.
AccessibleReading readOwnAccessibleTree(std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Reads it again and again until `holds` is true of a reading or `timeout` has passed; returns
// the last reading. For what appears on the desktop's side in its own time (the page's tree).
AccessibleReading readOwnAccessibleTreeUntil(const std::function<bool(const AccessibleObject&)>& holds,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace tavimor::testing
