/*
 * Keeps one action's state per subaction path, written by ApplySyncState each sync and read
 * through GetSubactionData or CombinedState. Map entries are created on any lookup, so an unknown
 * path reads as default, inactive data. A null aggregate counts as a default, inactive one.
 */
#include "actions/action_state.h"

#include <algorithm>
#include <cmath>

#include "entry/runtime.h"

namespace tavrel {

ActionState::ActionState(XrActionSet set, std::string name, std::string localized_name, XrActionType type,
                         std::vector<XrPath> subaction_paths)
    : RuntimeObject(kKind), set_(set), name_(std::move(name)), localized_name_(std::move(localized_name)),
      type_(type), subaction_paths_(std::move(subaction_paths)) {
  RegisterHandle();
}

ActionState::~ActionState() { UnregisterHandle(); }

XrAction ActionState::XrHandle() const { return Runtime::ToXrHandle<XrAction>(Handle()); }

bool ActionState::HasSubactionPath(XrPath path) const {
  return std::find(subaction_paths_.begin(), subaction_paths_.end(), path) != subaction_paths_.end();
}

void ActionState::Retire() { retired_ = true; }

ActionState::SubactionData& ActionState::GetSubactionData(XrPath path) { return data_[path]; }

std::vector<XrPath> ActionState::GetResolvedSubactionPaths() const {
  // Actions declared without subaction paths keep their state under XR_NULL_PATH alone.
  if (subaction_paths_.empty()) return {XR_NULL_PATH};
  return subaction_paths_;
}

void ActionState::ApplySyncState(XrPath path, const AggregatedActionState* aggregate, XrTime time) {
  SubactionData& data = data_[path];
  AggregatedActionState none;
  const AggregatedActionState& in = aggregate ? *aggregate : none;
  // An inactive action has no change to report, whatever it read before.
  const bool boolean_changed = in.active && in.boolean_value != data.boolean_state;
  // Float and vector changes use a 0.0001 tolerance, so 0.5 to 0.50005 is not flagged changed;
  // anything_changed compares exactly, so that drift still moves last_change_time.
  const bool float_changed = in.active && std::fabs(in.float_value - data.float_state) > 0.0001f;
  const bool vector_changed = in.active && (std::fabs(in.vector_value.x - data.vector_state.x) > 0.0001f ||
                                            std::fabs(in.vector_value.y - data.vector_state.y) > 0.0001f);
  // Also covers activity and pose fields, which have no changed flag of their own.
  const bool anything_changed = in.active != data.active || boolean_changed || in.float_value != data.float_state ||
                                in.vector_value.x != data.vector_state.x || in.vector_value.y != data.vector_state.y ||
                                in.pose_active != data.pose_active || in.pose_binding != data.pose_binding ||
                                in.pose_profile != data.pose_profile;
  data.active = in.active;
  data.boolean_state = in.boolean_value;
  data.boolean_changed = boolean_changed;
  data.float_state = in.float_value;
  data.float_changed = float_changed;
  data.vector_state = in.vector_value;
  data.vector_changed = vector_changed;
  data.pose_active = in.pose_active;
  data.pose_binding = in.pose_binding;
  data.pose_profile = in.pose_profile;
  // An inactive state has no change time either.
  if (!in.active) {
    data.last_change_time = 0;
  } else if (anything_changed) {
    data.last_change_time = time;
  }
}

void ActionState::SetBoundSources(XrPath path, std::vector<XrPath> sources) {
  data_[path].bound_sources = std::move(sources);
}

std::vector<XrPath> ActionState::GetBoundSources() {
  std::vector<XrPath> all;
  for (XrPath path : GetResolvedSubactionPaths()) {
    const auto& sources = GetSubactionData(path).bound_sources;
    all.insert(all.end(), sources.begin(), sources.end());
  }
  // A source bound for two subaction paths appears once after sort and unique.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

ActionState::SubactionData ActionState::CombinedState(XrPath path) {
  // A named path returns a copy of just that path's data, created if never seen.
  if (path != XR_NULL_PATH) return GetSubactionData(path);
  SubactionData combined;
  bool first_float = true;
  for (XrPath p : GetResolvedSubactionPaths()) {
    const SubactionData& d = GetSubactionData(p);
    combined.active |= d.active;
    combined.boolean_state |= d.boolean_state;
    combined.boolean_changed |= d.boolean_changed;
    combined.float_changed |= d.float_changed;
    combined.vector_changed |= d.vector_changed;
    combined.pose_active |= d.pose_active;
    // Float takes the maximum; the first path seeds it, so all-negative values give their maximum
    // rather than 0.
    if (first_float || d.float_state > combined.float_state) combined.float_state = d.float_state;
    first_float = false;
    // Takes any vector whose x or y magnitude beats the current pick: (0.9,0) then (0.1,-0.5)
    // yields (0.1,-0.5), so the result depends on order.
    if (std::fabs(d.vector_state.x) > std::fabs(combined.vector_state.x) ||
        std::fabs(d.vector_state.y) > std::fabs(combined.vector_state.y)) {
      combined.vector_state = d.vector_state;
    }
    // The pose binding comes from the first resolved path that has one.
    if (combined.pose_binding == XR_NULL_PATH && d.pose_binding != XR_NULL_PATH) {
      combined.pose_binding = d.pose_binding;
      combined.pose_profile = d.pose_profile;
    }
    combined.last_change_time = std::max(combined.last_change_time, d.last_change_time);
    // Unlike GetBoundSources, sources are concatenated here without sorting or removing
    // duplicates.
    combined.bound_sources.insert(combined.bound_sources.end(), d.bound_sources.begin(), d.bound_sources.end());
  }
  return combined;
}

}  // namespace tavrel
