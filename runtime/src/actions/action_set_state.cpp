/*
 * Constructs the object behind an XrActionSet, registering its handle at creation and
 * unregistering at destruction; Retire only sets a flag, leaving object and handle alive.
 */
#include "actions/action_set_state.h"

#include "entry/runtime.h"

namespace tavrel {

ActionSetState::ActionSetState(std::string name, std::string localized_name, uint32_t priority)
    : RuntimeObject(kKind), name_(std::move(name)), localized_name_(std::move(localized_name)), priority_(priority) {
  RegisterHandle();
}

ActionSetState::~ActionSetState() { UnregisterHandle(); }

void ActionSetState::Retire() { retired_ = true; }

XrActionSet ActionSetState::XrHandle() const { return Runtime::ToXrHandle<XrActionSet>(Handle()); }

}  // namespace tavrel
