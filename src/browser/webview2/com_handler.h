#pragma once
// Our own COM objects (Debian's MinGW headers have no WRL implements.h): the reference counting
// they share, the engine's completion and event handlers, and a reference that releases itself.

#include "WebView2.h"

#include <atomic>
#include <functional>
#include <utility>

namespace tavimor::browser::webview2 {

// A COM object of ours on the heap that implements `Interface` (whose IID is `Iid`: MinGW's headers
// give WebView2's interfaces no __uuidof): IUnknown's reference count and QueryInterface, which
// offers `Interface` and IUnknown only. It is made with one reference, the caller's, and deletes
// itself with the last.
template <class Interface, const IID& Iid>
class ComObject : public Interface {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) final
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() final { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() final
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    // Only Release() deletes it.
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

// An engine's completion or event handler that calls `function` with what the engine passes.
template <class Interface, const IID& Iid, class... Args>
class Handler final : public ComObject<Interface, Iid> {
public:
    using Function = std::function<HRESULT(Args...)>;

    // A new handler, with the caller's one reference.
    static Interface* make(Function function) { return new Handler(std::move(function)); }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

private:
    explicit Handler(Function function) : function_(std::move(function)) {}
    ~Handler() override = default;

    Function function_;
};

// A COM reference, released once.
template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller owns.
    static ComRef adopt(T* pointer)
    {
        ComRef ref;
        ref.pointer_ = pointer;
        return ref;
    }
    // Adds a reference of its own.
    static ComRef share(T* pointer)
    {
        if (pointer)
            pointer->AddRef();
        return adopt(pointer);
    }
    ComRef(const ComRef& other) : pointer_(other.pointer_)
    {
        if (pointer_)
            pointer_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept
    {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComRef()
    {
        if (pointer_)
            pointer_->Release();
    }
    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For calls that hand out a new reference.
    T** out()
    {
        *this = ComRef();
        return &pointer_;
    }

private:
    T* pointer_ = nullptr;
};

}  // namespace tavimor::browser::webview2
