#pragma once
// What the program's lifecycles share: each is one class with a State enum, an Event enum and a
// constant table of rows {from, event, to, what follows}, and moves by the row its table lists
// for the event in the state it is in; an event no row lists there changes nothing. A row's `from`
// is one state, or a StateSet where several states take the event alike.

#include <cstdint>
#include <iterator>

namespace tavimor::tk {

// A set of states of one enum, for a row that several states share.
template <typename State>
class StateSet {
public:
    constexpr StateSet() = default;
    template <typename... More>
    constexpr StateSet(State first, More... more) : bits_(bit(first) | (bit(State{more}) | ... | 0))
    {
    }

    constexpr bool contains(State state) const { return (bits_ & bit(state)) != 0; }
    friend constexpr StateSet operator|(StateSet a, StateSet b) { return StateSet(a.bits_ | b.bits_); }

private:
    explicit constexpr StateSet(std::uint64_t bits) : bits_(bits) {}
    static constexpr std::uint64_t bit(State state) { return std::uint64_t{1} << static_cast<unsigned>(state); }

    std::uint64_t bits_ = 0;
};

template <typename State>
constexpr bool takesFrom(State from, State state)
{
    return from == state;
}

template <typename State>
constexpr bool takesFrom(StateSet<State> from, State state)
{
    return from.contains(state);
}

// The row `table` (an array or a span of rows) lists for `event` in `state`, or null: the event
// changes nothing there.
template <typename Table, typename State, typename Event>
constexpr auto findTransition(const Table& table, State state, Event event) -> decltype(&*std::begin(table))
{
    for (const auto& row : table)
        if (row.event == event && takesFrom(row.from, state))
            return &row;
    return nullptr;
}

}  // namespace tavimor::tk
