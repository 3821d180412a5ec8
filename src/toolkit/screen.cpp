#include "toolkit/screen.h"

namespace tavimor::tk {

StateSlot::StateSlot(std::shared_ptr<const StatefulElement> element, std::function<void()> onRebuildRequested)
    : element_(std::move(element)), state_(element_->createState())
{
    state_->element_ = element_;
    // Set before initState: a state counts as on screen from its insertion on.
    state_->rebuildRequested_ = std::move(onRebuildRequested);
    state_->initState();
}

StateSlot::~StateSlot()
{
    // The state may live on (someone still runs on its behalf); from now on it is off screen and
    // its rebuild requests go nowhere.
    state_->rebuildRequested_ = nullptr;
}

void StateSlot::update(std::shared_ptr<const StatefulElement> next)
{
    auto previous = std::exchange(element_, std::move(next));
    state_->element_ = element_;
    if (previous != element_)
        state_->didUpdateElement(*previous);
}

}  // namespace tavimor::tk
