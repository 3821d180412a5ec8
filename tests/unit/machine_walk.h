#pragma once
// Walks a state machine through everything it can reach: from a new machine, every event in every
// (state, world) reached, where the world is what the test keeps of what the program and the user
// know. The tests check their rules at each step, so a rule holds everywhere, not only along the
// paths someone thought of.

#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace tavimor::testing {

// `step(path, state, world, event)` replays `path` on a new machine (which must bring it to
// `state`), brings `event`, checks what it must, and returns the machine's state and the world
// after it; nothing when the event cannot come there. Returns every state reached.
template <typename State, typename World, typename Event, typename Step>
std::set<State> walkEveryStep(State start, std::span<const Event> events, Step step)
{
    struct Node {
        State state;
        World world;
        std::vector<Event> path;
    };
    std::set<std::pair<State, World>> seen{{start, World{}}};
    std::vector<Node> queue{{start, World{}, {}}};
    std::set<State> reached;
    while (!queue.empty()) {
        const Node node = queue.back();
        queue.pop_back();
        reached.insert(node.state);
        for (Event event : events) {
            const std::optional<std::pair<State, World>> after = step(node.path, node.state, node.world, event);
            if (!after || !seen.insert(*after).second)
                continue;
            std::vector<Event> path = node.path;
            path.push_back(event);
            queue.push_back({after->first, after->second, std::move(path)});
        }
    }
    return reached;
}

}  // namespace tavimor::testing
