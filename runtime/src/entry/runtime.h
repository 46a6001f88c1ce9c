// The process-wide registry of handles and semantic paths.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "entry/runtime_object.h"

namespace tavrel {

class Runtime {
 public:
  // Created on first use and kept until the library is unloaded: handles and
  // paths outlive every object and every instance.
  static Runtime& Get();

  // One counter for every kind; a value is never given out twice.
  uint64_t RegisterObject(RuntimeObject* object);
  void UnregisterObject(uint64_t handle);

  // The object registered under handle when it is of kind T, else null: a
  // handle of one kind passed where another is expected is not found.
  template <typename T>
  static T* FromHandle(uint64_t handle) {
    RuntimeObject* object = Get().Lookup(handle, T::kKind);
    return static_cast<T*>(object);
  }
  template <typename T, typename XrHandle>
  static T* FromHandle(XrHandle handle) {
    return FromHandle<T>(HandleValue(handle));
  }

  XrResult StringToPath(const char* path_string, XrPath* path);
  XrResult PathToString(XrPath path, uint32_t capacity, uint32_t* count, char* buffer);
  // Empty for a value never assigned.
  std::string GetPathString(XrPath path);

  template <typename XrHandle>
  static uint64_t HandleValue(XrHandle handle) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  }
  template <typename XrHandle>
  static XrHandle ToXrHandle(uint64_t value) {
    return reinterpret_cast<XrHandle>(static_cast<uintptr_t>(value));
  }

 private:
  Runtime() = default;
  RuntimeObject* Lookup(uint64_t handle, ObjectKind kind);

  std::mutex handle_mutex_;
  uint64_t next_handle_ = 1;
  std::unordered_map<uint64_t, RuntimeObject*> handles_;

  std::mutex path_mutex_;
  uint64_t next_path_ = 1;
  std::unordered_map<uint64_t, std::string> path_strings_;
  std::unordered_map<std::string, uint64_t> path_ids_;
};

}  // namespace tavrel
