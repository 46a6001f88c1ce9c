#include "entry/runtime.h"

#include <cstring>

#include "entry/path_rules.h"

namespace tavrel {

RuntimeObject::~RuntimeObject() { UnregisterHandle(); }

void RuntimeObject::RegisterHandle() {
  if (handle_ == 0) handle_ = Runtime::Get().RegisterObject(this);
}

void RuntimeObject::UnregisterHandle() {
  if (handle_ != 0) Runtime::Get().UnregisterObject(handle_);
  // The value stays readable (destructors log and clean up by it) but is no
  // longer registered; the counter never hands it out again.
}

Runtime& Runtime::Get() {
  // Constructed before the object store (see ObjectStore's constructor) and
  // at library load, so it outlives every object that unregisters itself.
  static Runtime runtime;
  return runtime;
}

uint64_t Runtime::RegisterObject(RuntimeObject* object) {
  std::lock_guard lock(handle_mutex_);
  uint64_t value = next_handle_++;
  handles_[value] = object;
  return value;
}

void Runtime::UnregisterObject(uint64_t handle) {
  std::lock_guard lock(handle_mutex_);
  handles_.erase(handle);
}

RuntimeObject* Runtime::Lookup(uint64_t handle, ObjectKind kind) {
  std::lock_guard lock(handle_mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second->Kind() != kind) return nullptr;
  return it->second;
}

XrResult Runtime::StringToPath(const char* path_string, XrPath* path) {
  if (path_string == nullptr || path == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  // Bounded scan: a string longer than the limit is rejected without reading
  // past 256 bytes.
  size_t length = strnlen(path_string, 256);
  if (!IsValidPathString(std::string_view(path_string, length))) return XR_ERROR_PATH_FORMAT_INVALID;
  std::string key(path_string, length);
  std::lock_guard lock(path_mutex_);
  auto it = path_ids_.find(key);
  if (it != path_ids_.end()) {
    *path = it->second;
    return XR_SUCCESS;
  }
  uint64_t value = next_path_++;
  path_ids_.emplace(key, value);
  path_strings_.emplace(value, std::move(key));
  *path = value;
  return XR_SUCCESS;
}

XrResult Runtime::PathToString(XrPath path, uint32_t capacity, uint32_t* count, char* buffer) {
  if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  std::lock_guard lock(path_mutex_);
  auto it = path_strings_.find(path);
  if (it == path_strings_.end()) return XR_ERROR_PATH_INVALID;
  const std::string& text = it->second;
  *count = static_cast<uint32_t>(text.size() + 1);
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < *count) return XR_ERROR_SIZE_INSUFFICIENT;
  if (buffer == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return XR_SUCCESS;
}

std::string Runtime::GetPathString(XrPath path) {
  std::lock_guard lock(path_mutex_);
  auto it = path_strings_.find(path);
  return it == path_strings_.end() ? std::string() : it->second;
}

}  // namespace tavrel
