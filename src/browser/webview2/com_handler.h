#pragma once
// The engine's completion and event handlers as small COM objects of our own (Debian's MinGW
// headers have no WRL implements.h): each calls a function with what the engine passes.

#include "WebView2.h"

#include <atomic>
#include <functional>
#include <utility>

namespace tavimor::browser::webview2 {

// `Iid` is the interface's IID: MinGW's headers give WebView2's interfaces no __uuidof.
template <class Interface, const IID& Iid, class... Args>
class Handler final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // A new handler, with the caller's one reference.
    static Interface* make(Function function) { return new Handler(std::move(function)); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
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
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

private:
    explicit Handler(Function function) : function_(std::move(function)) {}
    ~Handler() = default;

    std::atomic<ULONG> references_{1};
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
