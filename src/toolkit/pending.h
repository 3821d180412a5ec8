#pragma once
// Pending results: the one way asynchronous work hands back a value or an error.
//
// A Pending<T> completes exactly once. Whoever waits on it (a coroutine with co_await, or a
// callback given to onSettled) is resumed from the program's loop on a later iteration, never
// inside the stack of whoever completed it, so completing a result can never re-enter the caller.
//
// A function whose return type is Pending<T> is a coroutine that starts at once and runs until
// its first wait, like an async function. If it ends in an error and nobody has waited for its
// result, the error is reported once on standard error as an unhandled asynchronous error and
// the program carries on.
//
// Member coroutines of an AsyncOwner stop when their owner goes: a wait that completes after the
// owner was destroyed never resumes the coroutine (its frame is destroyed instead), so the body
// never touches a dead `this`.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace tavimor::tk {

// Raised at the wait of whoever awaits a sequence that was stopped because its owner went away.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("asynchronous sequence cancelled: its owner is gone") {}
};

// Runs `task` from the calling thread's loop (loop_hook.h) on a later iteration. The
// toolkit's own means of resuming waiters; the program's code runs things later with a ScopedTimer
// or ScopedPosts (scoped_timer.h), which never outlive their owner.
void postToLoop(std::function<void()> task);

// Where unhandled asynchronous errors go; the default prints
// "Unhandled asynchronous error: <message>" on standard error. Returns the previous reporter.
using UnhandledErrorReporter = std::function<void(const std::string& message)>;
UnhandledErrorReporter setUnhandledErrorReporter(UnhandledErrorReporter reporter);
void reportUnhandledError(std::exception_ptr error);

// Classes whose member coroutines must not outlive them derive from this.
class AsyncOwner {
public:
    AsyncOwner() = default;
    AsyncOwner(const AsyncOwner&) = delete;
    AsyncOwner& operator=(const AsyncOwner&) = delete;
    std::weak_ptr<const void> lifetimeToken() const { return token_; }

protected:
    ~AsyncOwner() = default;

private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

namespace detail {

template <class T>
struct Storage {
    std::optional<T> value;
    void set(T v) { value.emplace(std::move(v)); }
    T take() { return std::move(*value); }
};
template <>
struct Storage<void> {
    void take() {}
};

template <class T>
class State {
public:
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State()
    {
        if (error_ && !observed_ && !silent_)
            reportUnhandledError(error_);
    }

    bool completed() const { return completed_; }

    template <class... V>
    void complete(V&&... v)
    {
        markCompleted();
        if constexpr (!std::is_void_v<T>)
            storage_.set(std::forward<V>(v)...);
        dispatch();
    }

    void fail(std::exception_ptr error, bool silent = false)
    {
        markCompleted();
        error_ = std::move(error);
        silent_ = silent;
        dispatch();
    }

    // One waiter per result: a second one is a programming error.
    void setContinuation(std::function<void()> continuation)
    {
        if (continuation_ || hasWaiter_)
            throw std::logic_error("pending result is already awaited");
        hasWaiter_ = true;
        continuation_ = std::move(continuation);
        if (completed_)
            dispatch();
    }

    // Hands the outcome to the waiter: the value, or the error rethrown.
    T take()
    {
        observed_ = true;
        if (error_)
            std::rethrow_exception(error_);
        return storage_.take();
    }

    bool failed() const { return completed_ && error_ != nullptr; }

private:
    void markCompleted()
    {
        if (completed_)
            throw std::logic_error("pending result completed twice");
        completed_ = true;
    }

    void dispatch()
    {
        if (!completed_ || !continuation_)
            return;
        postToLoop(std::exchange(continuation_, nullptr));
    }

    Storage<T> storage_;
    std::exception_ptr error_;
    std::function<void()> continuation_;
    bool completed_ = false;
    bool hasWaiter_ = false;
    bool observed_ = false;
    bool silent_ = false;
};

template <class P>
bool ownerGone(std::coroutine_handle<P> handle)
{
    if constexpr (requires { handle.promise().ownerGone(); })
        return handle.promise().ownerGone();
    else
        return false;
}

}  // namespace detail

template <class T>
class Completer;

template <class T = void>
class [[nodiscard]] Pending {
public:
    using value_type = T;
    struct promise_type;

    bool isCompleted() const { return state_->completed(); }
    bool hasFailed() const { return state_->failed(); }

    static Pending ready()
        requires std::is_void_v<T>
    {
        auto s = std::make_shared<detail::State<T>>();
        s->complete();
        return Pending(std::move(s));
    }
    template <class U = T>
        requires(!std::is_void_v<T>)
    static Pending ready(U&& value)
    {
        auto s = std::make_shared<detail::State<T>>();
        s->complete(std::forward<U>(value));
        return Pending(std::move(s));
    }
    static Pending failed(std::exception_ptr error)
    {
        auto s = std::make_shared<detail::State<T>>();
        s->fail(std::move(error));
        return Pending(std::move(s));
    }
    template <class E>
    static Pending failed(E error)
    {
        return failed(std::make_exception_ptr(std::move(error)));
    }

    // Calls `settled` with this result from a later loop iteration, once it has completed. The
    // callback reads the outcome with the Pending it is given (take the value or catch the error).
    void onSettled(std::function<void(Pending<T>&)> settled) &&
    {
        auto state = state_;
        state->setContinuation([state, settled = std::move(settled)]() mutable {
            Pending<T> done(state);
            settled(done);
        });
    }

    // The outcome of a completed result: the value, or the error rethrown.
    T take() { return state_->take(); }

    auto operator co_await() && { return Awaiter{state_}; }
    auto operator co_await() & { return Awaiter{state_}; }

private:
    friend class Completer<T>;

    struct Awaiter {
        std::shared_ptr<detail::State<T>> state;
        bool await_ready() const noexcept { return false; }
        template <class P>
        void await_suspend(std::coroutine_handle<P> waiter)
        {
            state->setContinuation([waiter] {
                if (detail::ownerGone(waiter)) {
                    waiter.promise().cancel();
                    waiter.destroy();
                    return;
                }
                waiter.resume();
            });
        }
        T await_resume() { return state->take(); }
    };

    explicit Pending(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::State<T>> state_;
};

namespace detail {

template <class T>
struct PromiseBase {
    std::shared_ptr<State<T>> state = std::make_shared<State<T>>();
    std::weak_ptr<const void> owner;
    bool hasOwner = false;

    // Checked here rather than in a constraint: a lambda coroutine's closure type is still
    // incomplete while its own call is being resolved.
    template <class S>
    void adoptOwner(S& first)
    {
        if constexpr (std::is_base_of_v<AsyncOwner, std::remove_cv_t<S>>) {
            owner = static_cast<const AsyncOwner&>(first).lifetimeToken();
            hasOwner = true;
        }
    }

    bool ownerGone() const { return hasOwner && owner.expired(); }
    // Called just before the frame is destroyed because the owner went away.
    void cancel() { state->fail(std::make_exception_ptr(Cancelled()), /*silent=*/true); }

    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() { state->fail(std::current_exception()); }
};

}  // namespace detail

template <class T>
struct Pending<T>::promise_type : detail::PromiseBase<T> {
    promise_type() = default;
    // Member coroutines get `*this` first: an AsyncOwner is remembered, to stop when it goes.
    template <class S, class... A>
    explicit promise_type(S& first, A&&...)
    {
        this->adoptOwner(first);
    }
    Pending<T> get_return_object() { return Pending<T>(this->state); }
    template <class U>
    void return_value(U&& value)
    {
        this->state->complete(std::forward<U>(value));
    }
};

template <>
struct Pending<void>::promise_type : detail::PromiseBase<void> {
    promise_type() = default;
    // Member coroutines get `*this` first: an AsyncOwner is remembered, to stop when it goes.
    template <class S, class... A>
    explicit promise_type(S& first, A&&...)
    {
        this->adoptOwner(first);
    }
    Pending<void> get_return_object() { return Pending<void>(this->state); }
    void return_void() { this->state->complete(); }
};

// The completing side of a pending result, for code that is not a coroutine (engine callbacks).
template <class T = void>
class Completer {
public:
    Completer() : state_(std::make_shared<detail::State<T>>()) {}

    Pending<T> pending() const { return Pending<T>(state_); }
    bool isCompleted() const { return state_->completed(); }

    // Completing twice throws std::logic_error.
    template <class... V>
    void complete(V&&... value) const
    {
        state_->complete(std::forward<V>(value)...);
    }
    void fail(std::exception_ptr error) const { state_->fail(std::move(error)); }
    template <class E>
    void fail(E error) const
    {
        fail(std::make_exception_ptr(std::move(error)));
    }

private:
    std::shared_ptr<detail::State<T>> state_;
};

namespace detail {
// Runs `work` on a thread of its own, then `done` on the calling thread's loop.
void runOnThreadThenLoop(std::function<void()> work, std::function<void()> done);
}  // namespace detail

// Runs `work` on a thread of its own (it must touch nothing that belongs to the loop's thread) and
// completes with its result, or its exception, on the calling thread's loop: for blocking work
// such as a slow device, awaited by a member coroutine of the object that wants the result.
template <class F>
Pending<std::invoke_result_t<F&>> runOnWorkerThread(F work)
{
    using T = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<T>, "the work hands back a value");
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    Completer<T> completer;
    auto pending = completer.pending();
    detail::runOnThreadThenLoop(
        [outcome, work = std::move(work)]() mutable {
            try {
                outcome->value.emplace(work());
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        [outcome, completer] {
            if (outcome->error)
                completer.fail(outcome->error);
            else
                completer.complete(std::move(*outcome->value));
        });
    return pending;
}

}  // namespace tavimor::tk
