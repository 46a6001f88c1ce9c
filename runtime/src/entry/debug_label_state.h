// The debug-utils labels a session keeps: a stack of regions and one
// inserted label, guarded by their own mutex.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class DebugLabelState {
 public:
  // Opening a region clears the inserted label.
  void BeginRegion(std::string name);
  // Pops the innermost region, if any, and clears the inserted label.
  void EndRegion();
  void Insert(std::string name);
  // Most recent first: the inserted label, then regions innermost first.
  std::vector<std::string> LabelsMostRecentFirst() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> regions_;
  std::optional<std::string> inserted_;
};

}  // namespace tavrel
