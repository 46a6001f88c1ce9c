/*
 * Tracks debug-utils labels under one mutex: regions push and pop as a stack, and any region
 * change drops the single inserted label.
 */
#include "entry/debug_label_state.h"

namespace tavrel {

void DebugLabelState::BeginRegion(std::string name) {
  std::lock_guard lock(mutex_);
  inserted_.reset();
  regions_.push_back(std::move(name));
}

void DebugLabelState::EndRegion() {
  std::lock_guard lock(mutex_);
  // An end with no open region is ignored rather than failing.
  if (!regions_.empty()) regions_.pop_back();
  inserted_.reset();
}

void DebugLabelState::Insert(std::string name) {
  std::lock_guard lock(mutex_);
  inserted_ = std::move(name);
}

std::vector<std::string> DebugLabelState::LabelsMostRecentFirst() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  if (inserted_) labels.push_back(*inserted_);
  for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) labels.push_back(*it);
  return labels;
}

}  // namespace tavrel
