/*
 * Runs an external reader as a child process, handing it this process's id and an output file, and
 * keeps the test's loop going until it exits. The reader's tab-separated lines are then rebuilt
 * into a tree of AccessibleObject. forEach, find and describe all walk that tree depth first, each
 * object before its children. readOwnAccessibleTreeUntil repeats whole readings, pausing between
 * them, until a predicate holds or its deadline passes.
 */
#include "support/accessible_tree.h"

#include "support/accessible_reader_paths.h"
#include "support/child_process.h"
#include "support/loop.h"
#include "support/temp_directory.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tavimor::testing {

namespace {

// A backslash followed by n or t becomes a line break or tab, and one followed by any other
// character yields that character, so a doubled backslash gives one; a backslash at the very end
// is kept as it is. Example: the field a\tb becomes a, a tab, then b.
std::string unescape(const std::string& field)
{
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        const char next = field[++i];
        text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return text;
}

// A line with n tabs gives n+1 fields, empty ones included: "a\t\tb" gives "a", "", "b", and a
// line with no tab gives one field.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The reader's lines, depth first with their depths, back into a tree.
std::optional<AccessibleObject> parse(std::istream& lines, std::string& error)
{
    std::optional<AccessibleObject> root;
    std::vector<AccessibleObject*> ancestors;  // the open object at each depth
    std::string line;
    while (std::getline(lines, line)) {
        const auto fields = splitTabs(line);
        // The depth is field 0, the role field 2, the comma-separated states field 3, and the four
        // escaped texts fields 4 to 7.
        if (fields.size() != 8) {
            error = "a line of the reader's output has " + std::to_string(fields.size()) + " fields: " + line;
            return std::nullopt;
        }
        AccessibleObject object;
        object.role = fields[2];
        std::stringstream states(fields[3]);
        for (std::string state; std::getline(states, state, ',');)
            object.states.insert(state);
        object.name = unescape(fields[4]);
        object.description = unescape(fields[5]);
        object.text = unescape(fields[6]);
        object.shortcut = unescape(fields[7]);
        const std::size_t depth = std::stoul(fields[0]);
        // A depth-0 line starts the tree over: it replaces the root and leaves it as the only open
        // ancestor.
        if (depth == 0) {
            root = std::move(object);
            ancestors = {&*root};
            continue;
        }
        // A line may be at most one level below the deepest open object, because ancestors.size()
        // is the depth of its next possible child. After the root (size 1), depth 1 is accepted
        // and depth 2 is rejected.
        if (!root || depth > ancestors.size()) {
            error = "the reader's output skips a level at: " + line;
            return std::nullopt;
        }
        // Cutting ancestors to `depth` closes the objects at that depth and below, so back() is
        // the parent at depth-1. Example: with [root, A, B] and a depth-1 line, it becomes [root]
        // and the object joins root's children.
        ancestors.resize(depth);
        auto& siblings = ancestors.back()->children;
        siblings.push_back(std::move(object));
        // The pointer into `siblings` stays valid because a vector only grows once resize has
        // already dropped the pointers to its elements and to anything below them.
        ancestors.push_back(&siblings.back());
    }
    // Empty output yields no tree; a malformed line also yields none, with its own message.
    if (!root)
        error = "the reader wrote nothing";
    return root;
}

}  // namespace

// Each object is visited before its children, in child order.
void AccessibleObject::forEach(const std::function<void(const AccessibleObject&)>& visit) const
{
    visit(*this);
    for (const auto& child : children)
        child.forEach(visit);
}

// Returns the first match in that same order and stops searching there.
const AccessibleObject* AccessibleObject::find(const std::function<bool(const AccessibleObject&)>& matches) const
{
    if (matches(*this))
        return this;
    for (const auto& child : children)
        if (const auto* found = child.find(matches))
            return found;
    return nullptr;
}

// Role and name must both match exactly.
const AccessibleObject* AccessibleObject::findRole(const std::string& role, const std::string& name) const
{
    return find([&](const AccessibleObject& object) { return object.role == role && object.name == name; });
}

// Each non-empty part ends with a line break, so an object with no texts adds nothing.
std::string AccessibleObject::allText() const
{
    std::string all;
    forEach([&](const AccessibleObject& object) {
        for (const std::string* part : {&object.name, &object.description, &object.text})
            if (!part->empty())
                all += *part + "\n";
    });
    return all;
}

// Indents two spaces per level. Text is shown only when it differs from the name, and anything
// past 80 characters is cut and marked with "...". States appear in the set's sorted order.
std::string AccessibleObject::describe(int depth) const
{
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += role + " '" + name + "'";
    if (!description.empty())
        line += " description '" + description + "'";
    if (!text.empty() && text != name)
        line += " text '" + text.substr(0, 80) + (text.size() > 80 ? "...'" : "'");
    if (!shortcut.empty())
        line += " shortcut '" + shortcut + "'";
    std::string states;
    for (const auto& state : this->states)
        states += (states.empty() ? "" : ",") + state;
    line += " [" + states + "]\n";
    for (const auto& child : children)
        line += child.describe(depth + 1);
    return line;
}

// The reader's standard error goes to errors.txt, which is read only if the reader fails.
// succeeds() runs the loop until the reader exits or the timeout passes.
AccessibleReading readOwnAccessibleTree(std::chrono::milliseconds timeout)
{
    AccessibleReading reading;
    ScopedTempDirectory folder("tavimor-reader");
    const auto output = folder.path() / "tree.txt";
    const auto errors = folder.path() / "errors.txt";
    ChildProcess reader({TAVIMOR_PYTHON, TAVIMOR_ACCESSIBLE_READER, std::to_string(getpid()), output.string()}, {},
                        errors.string());
    if (!reader.started()) {
        reading.error = "the reader did not start: " + reader.error();
        return reading;
    }
    // exited() tells a reader that ended badly from one that was still running at the timeout.
    if (!reader.succeeds(timeout)) {
        std::ifstream errorText(errors);
        std::stringstream all;
        all << errorText.rdbuf();
        reading.error = std::string(reader.exited() ? "the reader failed" : "the reader did not finish in time") +
                        " (3: this program is not on the desktop): " + all.str();
        return reading;
    }
    std::ifstream lines(output);
    // parse sets the error text whenever it returns no tree.
    reading.application = parse(lines, reading.error);
    return reading;
}

AccessibleReading readOwnAccessibleTreeUntil(const std::function<bool(const AccessibleObject&)>& holds,
                                             std::chrono::milliseconds timeout)
{
    // The deadline is checked only between readings, and each reading has its own 60-second limit,
    // so the whole call can run past `timeout`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    AccessibleReading reading;
    for (;;) {
        reading = readOwnAccessibleTree();
        if (reading.application && holds(*reading.application))
            return reading;
        if (std::chrono::steady_clock::now() >= deadline)
            return reading;
        // Each reading takes the reader's start-up and a walk of the tree; the next one begins
        // after a short pause, so that the walks leave the toolkit some time of its own.
        const auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // The loop keeps running through the pause, which lasts 200 ms and never more than the
        // one-second cap.
        runLoopPollingUntil([&] { return std::chrono::steady_clock::now() >= pause; }, std::chrono::seconds(1));
    }
}

}  // namespace tavimor::testing
