// Base of every object the application reaches through a handle.
//
// A derived class calls RegisterHandle() as the last step of its constructor,
// once it is fully built, and UnregisterHandle() as the first step of its
// destructor, so a concurrent lookup never sees a half-built or half-destroyed
// object. The base destructor unregisters as a safety net.
#pragma once

#include <cstdint>

#include "entry/object_kind.h"

namespace tavrel {

class RuntimeObject {
 public:
  explicit RuntimeObject(ObjectKind kind) : kind_(kind) {}
  virtual ~RuntimeObject();
  RuntimeObject(const RuntimeObject&) = delete;
  RuntimeObject& operator=(const RuntimeObject&) = delete;

  ObjectKind Kind() const { return kind_; }
  uint64_t Handle() const { return handle_; }

 protected:
  void RegisterHandle();
  void UnregisterHandle();

 private:
  ObjectKind kind_;
  uint64_t handle_ = 0;
};

}  // namespace tavrel
