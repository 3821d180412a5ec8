#pragma once
// Finding the widgets of a given type below a root, for window tests that look at what was built.

#include <gtkmm/widget.h>

#include <vector>

namespace tavimor::testing {

template <class T>
void collectWidgets(Gtk::Widget& widget, std::vector<T*>& found)
{
    if (auto* match = dynamic_cast<T*>(&widget))
        found.push_back(match);
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        collectWidgets(*child, found);
}

// Every widget of type T at or below `root`, in depth-first order.
template <class T>
std::vector<T*> findAll(Gtk::Widget& root)
{
    std::vector<T*> found;
    collectWidgets(root, found);
    return found;
}

}  // namespace tavimor::testing
