// What the entry layer and the instance need of a session.
//
// The session class derives from this (kind Session) and owns its frame
// loop, swapchains and spaces; the object store only needs to shut it down in
// the teardown order and to reach its debug labels.
#pragma once

#include "entry/debug_label_state.h"
#include "entry/runtime_object.h"

namespace tavrel {

class Instance;

class SessionBase : public RuntimeObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Session;
  SessionBase() : RuntimeObject(kKind) {}

  // Stops streaming and destroys the session's own objects; called before
  // the session is destroyed.
  virtual void Shutdown() = 0;
  virtual Instance* OwningInstance() const = 0;

  DebugLabelState& DebugLabels() { return debug_labels_; }

 private:
  DebugLabelState debug_labels_;
};

}  // namespace tavrel
