#pragma once
// Owning references to GObjects and scoped signal connections.
//
// GRef makes the two ways of taking a reference explicit: adopt() takes over a reference the
// caller already owns (the result of a *_new() call, a "transfer full" return), retain() adds a
// reference of its own to a borrowed pointer ("transfer none").

#include <glib-object.h>

#include <utility>

namespace tavimor::tk {

template <class T>
class GRef {
public:
    GRef() = default;
    static GRef adopt(T* object) { return GRef(object); }
    static GRef retain(T* object)
    {
        if (object)
            g_object_ref(object);
        return GRef(object);
    }

    GRef(const GRef& other) : object_(other.object_)
    {
        if (object_)
            g_object_ref(object_);
    }
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GRef()
    {
        if (object_)
            g_object_unref(object_);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() { GRef().swap(*this); }
    void swap(GRef& other) noexcept { std::swap(object_, other.object_); }

private:
    explicit GRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// A signal handler that is disconnected when this goes out of scope. It keeps only a weak
// pointer to the instance, so it neither keeps the instance alive nor touches a dead one.
class ScopedSignal {
public:
    ScopedSignal() = default;
    ScopedSignal(gpointer instance, gulong handler) : instance_(instance), handler_(handler)
    {
        if (instance_)
            g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    ScopedSignal(ScopedSignal&& other) noexcept { *this = std::move(other); }
    ScopedSignal& operator=(ScopedSignal&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            if (other.instance_) {
                g_object_remove_weak_pointer(G_OBJECT(other.instance_), &other.instance_);
                instance_ = std::exchange(other.instance_, nullptr);
                g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
            }
            handler_ = std::exchange(other.handler_, 0);
        }
        return *this;
    }
    ScopedSignal(const ScopedSignal&) = delete;
    ScopedSignal& operator=(const ScopedSignal&) = delete;
    ~ScopedSignal() { disconnect(); }

    void disconnect()
    {
        if (instance_) {
            if (handler_ && g_signal_handler_is_connected(instance_, handler_))
                g_signal_handler_disconnect(instance_, handler_);
            g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
            instance_ = nullptr;
        }
        handler_ = 0;
    }

private:
    gpointer instance_ = nullptr;
    gulong handler_ = 0;
};

}  // namespace tavimor::tk
