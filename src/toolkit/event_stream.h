#pragma once
// A single-listener event stream. Events emitted before the listener subscribes are kept and
// handed to it, in order, once it subscribes; live events follow in order. Every delivery happens
// from the program's loop on a later iteration, never inside the emitter's stack. A second
// subscription is refused with std::logic_error: it would otherwise silently receive nothing.

#include "toolkit/pending.h"

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tavimor::tk {

// Ends a subscription when destroyed: no event reaches the listener afterwards.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto c = std::exchange(cancel_, nullptr))
            c();
    }
    bool active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

template <class T>
class EventStream {
public:
    using Listener = std::function<void(const T&)>;

    EventStream() = default;
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    void emit(T event)
    {
        if (core_->state == Core::State::cancelled)
            return;  // nobody will ever listen again: keep nothing
        core_->queue.push_back(std::move(event));
        scheduleDelivery(core_);
    }

    // Throws std::logic_error when the stream already has (or had) its listener.
    [[nodiscard]] Subscription listen(Listener listener)
    {
        if (core_->state != Core::State::waiting)
            throw std::logic_error("event stream already has its listener; a second subscription is refused");
        core_->state = Core::State::listening;
        core_->listener = std::move(listener);
        scheduleDelivery(core_);
        std::weak_ptr<Core> weak = core_;
        return Subscription([weak] {
            if (auto core = weak.lock()) {
                core->state = Core::State::cancelled;
                core->listener = nullptr;
                core->queue.clear();
            }
        });
    }

    bool hasListener() const { return core_->state == Core::State::listening; }

private:
    struct Core {
        enum class State { waiting, listening, cancelled };
        State state = State::waiting;
        Listener listener;
        std::deque<T> queue;
        bool deliveryPosted = false;
    };

    static void scheduleDelivery(const std::shared_ptr<Core>& core)
    {
        if (core->state != Core::State::listening || core->deliveryPosted || core->queue.empty())
            return;
        core->deliveryPosted = true;
        std::weak_ptr<Core> weak = core;
        postToLoop([weak] {
            auto core = weak.lock();
            if (!core)
                return;
            core->deliveryPosted = false;
            // Deliver what is queued now; a listener that emits again gets it on a later turn.
            auto batch = std::exchange(core->queue, {});
            for (auto& event : batch) {
                if (core->state != Core::State::listening)
                    return;
                auto listener = core->listener;  // survives a cancel from inside the listener
                listener(event);
            }
            scheduleDelivery(core);
        });
    }

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace tavimor::tk
