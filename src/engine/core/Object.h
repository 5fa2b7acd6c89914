#pragma once
// Base of every engine object, and the handles through which code holds them.
//
// Objects live in std::shared_ptr. Destroying one marks it destroyed at once; from then
// on every Ref to it tests and compares as null, even though the memory stays valid
// until the last handle lets go. The engine removes it from the world at the end of
// the frame.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace engine {

template <class T>
class Ref;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual const std::string& name() const { return name_; }
    virtual void SetName(std::string n) { name_ = std::move(n); }
    std::int64_t GetId() const { return id_; }
    bool IsDestroyed() const { return (state_.load(std::memory_order_acquire) & kDestroyed) != 0; }
    // The type's short name (no namespace), as scripts and logs show it.
    virtual std::string TypeName() const;
    // A number from 1 that no other live object has, given on first use and taken back when
    // the object is freed: tables indexed by it stay as dense as the objects that use them
    // (the scripts' handle caches are Lua arrays by it).
    std::uint32_t LiveIndex() const;

    // Destroys the object at the end of the frame (it tests as null from now on).
    static void Destroy(const std::shared_ptr<Object>& obj);
    static void DestroyImmediate(const std::shared_ptr<Object>& obj);
    template <class T>
    static void Destroy(const Ref<T>& obj);
    template <class T>
    static void DestroyImmediate(const Ref<T>& obj);

protected:
    friend class World;
    // Called when the object is marked destroyed; components and scene objects
    // extend it to mark what they own.
    virtual void MarkDestroyed() { state_.fetch_or(kDestroyed, std::memory_order_acq_rel); }
    // The end-of-frame part of destruction: detach and run the last callbacks.
    virtual void Finalize() {}

private:
    std::string name_;
    std::int64_t id_;
    // The destroyed flag (bit 0) and the live index (the rest; zero until asked for), in
    // one word: apart, the index would take the padding that derived classes fill. Atomic:
    // worker threads holding a handle ask whether its object is still alive.
    static constexpr std::uint32_t kDestroyed = 1;
    mutable std::atomic<std::uint32_t> state_{0};
};

template <class T>
class Ref {
public:
    using element_type = T;
    Ref() = default;
    Ref(std::nullptr_t) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(std::shared_ptr<U> p) : p_(std::move(p))
    {
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : p_(o.shared())
    {
    }
    // Without a temporary handle: given the object it holds, the count does not change.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref& operator=(const std::shared_ptr<U>& p)
    {
        p_ = p;
        return *this;
    }

    T* operator->() const { return p_.get(); }
    T& operator*() const { return *p_; }
    T* get() const { return p_.get(); }
    const std::shared_ptr<T>& shared() const { return p_; }
    // Alive: set and not destroyed.
    explicit operator bool() const { return p_ && !p_->IsDestroyed(); }
    void reset() { p_.reset(); }

    template <class U>
    Ref<U> As() const
    {
        return Ref<U>(std::dynamic_pointer_cast<U>(p_));
    }

    friend bool operator==(const Ref& a, std::nullptr_t) { return !a; }
    // Two dead handles are equal, as are two handles to the same live object.
    template <class U>
    friend bool operator==(const Ref& a, const Ref<U>& b)
    {
        bool la = static_cast<bool>(a), lb = static_cast<bool>(b);
        if (!la || !lb) return la == lb;
        return static_cast<const void*>(a.get()) == static_cast<const void*>(b.get());
    }

private:
    std::shared_ptr<T> p_;
};

// A handle that does not keep its target alive.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(const Ref<T>& r) : p_(r.shared()) {}
    Ref<T> Lock() const { return Ref<T>(p_.lock()); }
    bool IsAlive() const { return static_cast<bool>(Lock()); }

private:
    std::weak_ptr<T> p_;
};

template <class T>
bool IsAlive(const Ref<T>& r)
{
    return static_cast<bool>(r);
}

}  // namespace engine

template <class T>
struct std::hash<engine::Ref<T>> {
    std::size_t operator()(const engine::Ref<T>& r) const noexcept { return std::hash<const void*>()(r.get()); }
};

namespace engine {
template <class T>
void Object::Destroy(const Ref<T>& obj)
{
    Destroy(std::static_pointer_cast<Object>(obj.shared()));
}
template <class T>
void Object::DestroyImmediate(const Ref<T>& obj)
{
    DestroyImmediate(std::static_pointer_cast<Object>(obj.shared()));
}
template <class T>
void Destroy(const Ref<T>& r)
{
    Object::Destroy(r);
}
template <class T>
void DestroyImmediate(const Ref<T>& r)
{
    Object::DestroyImmediate(r);
}
}  // namespace engine
