// One XrActionSet: its name, localized name and priority.
#pragma once

#include <openxr_compat.h>

#include <cstdint>
#include <string>

#include "entry/runtime_object.h"

namespace tavrel {

class ActionSetState : public RuntimeObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::ActionSetState;
  ActionSetState(std::string name, std::string localized_name, uint32_t priority);
  ~ActionSetState() override;

  XrActionSet XrHandle() const;
  const std::string& Name() const { return name_; }
  const std::string& LocalizedName() const { return localized_name_; }
  // Among sets synced together, a higher one takes an input source first.
  uint32_t Priority() const { return priority_; }
  // The application destroyed the handle (FindActionSet no longer finds
  // it); the set's actions keep their last state for the action spaces
  // made from them.
  void Retire();
  bool Retired() const { return retired_; }

 private:
  std::string name_;
  std::string localized_name_;
  uint32_t priority_;
  bool retired_ = false;
};

}  // namespace tavrel
