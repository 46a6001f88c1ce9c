// One XrActionSet: its name and localized name.
#pragma once

#include <openxr_compat.h>

#include <string>

#include "entry/runtime_object.h"

namespace tavrel {

class ActionSetState : public RuntimeObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::ActionSetState;
  ActionSetState(std::string name, std::string localized_name);
  ~ActionSetState() override;

  XrActionSet XrHandle() const;
  const std::string& Name() const { return name_; }
  const std::string& LocalizedName() const { return localized_name_; }

 private:
  std::string name_;
  std::string localized_name_;
};

}  // namespace tavrel
