/*
 * Edits copies of Vulkan create-info extension lists. Names are compared by string content and
 * appended only when absent. The portability extensions are added only when the loader or the
 * device offers them.
 */
#include "graphics/vulkan_create_info.h"

#include <algorithm>
#include <cstring>

namespace tavrel {
namespace {

bool Offers(const std::vector<std::string>& offered, const char* name) {
  return std::find(offered.begin(), offered.end(), name) != offered.end();
}

}  // namespace

// Copies the pointers only, so the name strings must outlive the copy. Null names gives an empty
// list whatever the count.
std::vector<const char*> CopyExtensionNames(uint32_t count, const char* const* names) {
  std::vector<const char*> copy;
  if (names == nullptr) return copy;
  copy.assign(names, names + count);
  return copy;
}

// Null entries in the list never match, and matching is by content rather than by pointer.
bool ContainsExtension(const std::vector<const char*>& names, const char* name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const char* present) { return present != nullptr && std::strcmp(present, name) == 0; });
}

void AppendExtensionOnce(std::vector<const char*>& names, const char* name) {
  if (!ContainsExtension(names, name)) names.push_back(name);
}

void ApplyInstancePortabilityRule(const std::vector<std::string>& loader_extensions, VkInstanceCreateFlags* flags,
                                  std::vector<const char*>& names) {
  // The flag and the extension are added together or not at all.
  if (!Offers(loader_extensions, kPortabilityEnumerationExtension)) return;
  *flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
  AppendExtensionOnce(names, kPortabilityEnumerationExtension);
}

void ApplyDeviceExtensionRule(const std::vector<std::string>& device_extensions, std::vector<const char*>& names) {
  if (Offers(device_extensions, kPortabilitySubsetExtension)) AppendExtensionOnce(names, kPortabilitySubsetExtension);
}

}  // namespace tavrel
