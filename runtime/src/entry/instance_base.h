// What the entry layer needs of the instance.
//
// The instance class derives from this (kind Instance). The object store owns
// it through this base, and the dispatch table asks it which API version and
// extensions the application enabled before handing out a function.
#pragma once

#include <openxr_compat.h>

#include "entry/runtime_object.h"

namespace tavrel {

class InstanceBase : public RuntimeObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Instance;
  InstanceBase() : RuntimeObject(kKind) {}

  virtual XrVersion ApiVersion() const = 0;
  virtual bool IsExtensionEnabled(const char* name) const = 0;
};

}  // namespace tavrel
