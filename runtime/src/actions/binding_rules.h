// Interaction profiles and binding paths the runtime accepts.
#pragma once

#include <openxr_compat.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class Instance;

// The profiles this instance accepts suggestions for (depends on its API
// version and enabled extensions).
std::vector<std::string> KnownInteractionProfiles(const Instance& instance);
bool IsKnownInteractionProfile(const Instance& instance, const std::string& profile);

struct BindingParts {
  std::string top_level;  // "/user/hand/left", ...
  std::string component;  // the text after "/input/" or "/output/"
  bool output = false;
};
// Splits "<top-level>/input/<component>" or "<top-level>/output/<component>".
std::optional<BindingParts> SplitBindingPath(const std::string& binding);

// The component after the first "/input/", empty when there is none.
std::string InputComponentOf(const std::string& path);

// Whether an input component can be read as an action of the given type:
// a pose only as a pose, a two-axis input (its identifier alone) only as a
// vector, and buttons and axes (including a vector's own x and y) as
// booleans and floats. Outputs take vibration only.
bool CanReadAs(XrActionType type, const std::string& component, bool output);

// Whether a suggested binding for profile is accepted on this instance.
bool IsBindingAccepted(const Instance& instance, const std::string& profile, const std::string& binding);

}  // namespace tavrel
