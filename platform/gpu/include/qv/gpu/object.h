// Reference counting shared by every GPU object.
//
// Objects are born with one reference owned by whoever created them (like the
// new* methods of Metal). Retain adds one, Release drops one and destroys the
// object at zero. Ref<T> holds one reference for a scope.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace qv::gpu {

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  void Retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  std::uint32_t RetainCount() const noexcept { return refs_.load(std::memory_order_acquire); }

 protected:
  Object() = default;
  virtual ~Object() = default;

 private:
  mutable std::atomic<std::uint32_t> refs_{1};
};

// One reference to a GPU object, released when the Ref goes away.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns (e.g. from a New* call).
  static Ref Adopt(T* object) { return Ref(object); }
  // Adds a reference of its own.
  static Ref Share(T* object) {
    if (object) object->Retain();
    return Ref(object);
  }
  Ref(const Ref& other) : object_(other.object_) {
    if (object_) object_->Retain();
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }
  // Gives the reference back to the caller, who must release it.
  T* release() { return std::exchange(object_, nullptr); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace qv::gpu
