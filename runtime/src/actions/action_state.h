// One XrAction: its type, subaction paths and the state each subaction path
// had at the last xrSyncActions.
#pragma once

#include <openxr_compat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "entry/runtime_object.h"

namespace tavrel {

// What the bindings of one action and subaction path contributed during one sync.
struct AggregatedActionState {
  bool active = false;
  bool boolean_value = false;
  float float_value = 0.0f;
  XrVector2f vector_value{0.0f, 0.0f};
  bool pose_active = false;
  XrPath pose_binding = XR_NULL_PATH;
  std::string pose_profile;
  int priority = 0;  // 0 none, 1 hand interaction, 2 controller profile
};

class ActionState : public RuntimeObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::ActionState;

  struct SubactionData {
    bool active = false;
    bool boolean_state = false;
    bool boolean_changed = false;
    float float_state = 0.0f;
    bool float_changed = false;
    XrVector2f vector_state{0.0f, 0.0f};
    bool vector_changed = false;
    bool pose_active = false;
    XrPath pose_binding = XR_NULL_PATH;
    std::string pose_profile;
    XrTime last_change_time = 0;
    std::vector<XrPath> bound_sources;
  };

  ActionState(XrActionSet set, std::string name, std::string localized_name, XrActionType type,
              std::vector<XrPath> subaction_paths);
  ~ActionState() override;

  XrAction XrHandle() const;
  XrActionSet OwningSet() const { return set_; }
  const std::string& Name() const { return name_; }
  const std::string& LocalizedName() const { return localized_name_; }
  XrActionType Type() const { return type_; }
  const std::vector<XrPath>& SubactionPaths() const { return subaction_paths_; }
  bool HasSubactionPath(XrPath path) const;
  // The application destroyed the handle. The state lives on with the
  // instance, its handle still registered so that the runtime finds it:
  // syncs still update it and action spaces made from it still locate with
  // it. The entry points treat it as destroyed (FindAction).
  void Retire();
  bool Retired() const { return retired_; }

  // Created on first use.
  SubactionData& GetSubactionData(XrPath path);
  // The subaction paths, or a single XR_NULL_PATH.
  std::vector<XrPath> GetResolvedSubactionPaths() const;
  // Takes the values of a sync; none (or an inactive aggregate) reads
  // inactive, zero, unchanged and with no change time.
  void ApplySyncState(XrPath path, const AggregatedActionState* aggregate, XrTime time);
  // The binding paths the current interaction profiles give this path.
  void SetBoundSources(XrPath path, std::vector<XrPath> sources);
  // Sorted, without duplicates, over every resolved subaction path.
  std::vector<XrPath> GetBoundSources();
  // The state for a query: a named path's data, or for XR_NULL_PATH the
  // combination over the resolved subaction paths.
  SubactionData CombinedState(XrPath path);

 private:
  XrActionSet set_;
  std::string name_;
  std::string localized_name_;
  XrActionType type_;
  std::vector<XrPath> subaction_paths_;
  std::map<XrPath, SubactionData> data_;
  bool retired_ = false;
};

}  // namespace tavrel
