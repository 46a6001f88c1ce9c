/*
 * Keeps each hand's interaction profiles and simulated input behind one mutex. The client name
 * maps to a controller profile through ordered substring rules. A hand's current profile comes
 * from its automation state when that is set, and otherwise from the devices the caller reports;
 * the active list then adds fallback profiles. Automation setters fill per-hand maps that the
 * Simulated readers consult, where button and axis values can stand in for each other. Public
 * methods take the lock and then call the Locked helper, which must not lock again.
 */
#include "input/interaction_profiles.h"

#include <algorithm>
#include <cctype>

namespace tavrel {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Skips empty strings and duplicates, so the list keeps its first-seen order.
void AddProfile(std::vector<std::string>* list, const std::string& profile) {
  if (!profile.empty() && !Contains(*list, profile)) list->push_back(profile);
}

// A simulated value for a component: set for the component itself, or, when
// the binding names an identifier alone ("trigger"), for its component with
// the given ending ("trigger/value").
template <typename Value>
const Value* FindSimulated(const std::map<std::string, Value>& values, const std::string& c, const char* ending) {
  if (auto it = values.find(c); it != values.end()) return &it->second;
  // A component that already contains a path separator is taken as complete. Only a bare
  // identifier gets the ending appended, so "trigger" finds "trigger/value".
  if (c.find('/') != std::string::npos) return nullptr;
  auto it = values.find(c + ending);
  return it == values.end() ? nullptr : &it->second;
}

// Unlike FindSimulated, no ending is appended; only the exact key answers.
template <typename Value>
std::optional<Value> FindExact(const std::map<std::string, Value>& values, const std::string& c) {
  if (auto it = values.find(c); it != values.end()) return it->second;
  return std::nullopt;
}

}  // namespace

std::string InteractionProfiles::ControllerProfileForClientName(const std::string& name) {
  static const struct {
    const char* texts[4];
    const char* profile;
  } kRules[] = {
      {{"pico 3", "pico3", "neo 3", "neo3"}, "/interaction_profiles/bytedance/pico_neo3_controller"},
      {{"pico 4", "pico4", "pico", nullptr}, "/interaction_profiles/bytedance/pico4_controller"},
      {{"quest 3", "quest3", "touch plus", nullptr}, "/interaction_profiles/meta/touch_plus_controller"},
      {{"quest 2", "quest2", nullptr, nullptr}, "/interaction_profiles/meta/touch_controller_quest_2"},
      {{"quest 1", "quest1", "rift s", nullptr}, "/interaction_profiles/meta/touch_controller_quest_1_rift_s"},
  };
  const char* fallback = kTouchControllerProfile;
  // The shortest rule text has four characters, so shorter names cannot match and return the touch
  // profile at once.
  if (name.size() < 4) return fallback;
  std::string lower = Lower(name);
  // Rules are tried in order, and the first text found anywhere in the lowercased name wins. For
  // example, "Pico Neo3 Link" becomes "pico neo3 link" and matches "neo3" in the first rule. The
  // bare "pico" therefore only catches names that no earlier rule matched.
  for (const auto& rule : kRules) {
    for (const char* text : rule.texts) {
      if (text != nullptr && lower.find(text) != std::string::npos) return rule.profile;
    }
  }
  return fallback;
}

std::string InteractionProfiles::SetClient(const std::string& name) {
  // The profile is computed before the lock is taken, because the static lookup touches no member.
  std::string profile = ControllerProfileForClientName(name);
  std::lock_guard lock(mutex_);
  client_name_ = name;
  controller_profile_ = profile;
  return profile;
}

void InteractionProfiles::ForgetClient() {
  std::lock_guard lock(mutex_);
  client_name_.clear();
  controller_profile_.clear();
}

std::string InteractionProfiles::ClientName() const {
  std::lock_guard lock(mutex_);
  return client_name_;
}

std::string InteractionProfiles::ControllerProfile() const {
  std::lock_guard lock(mutex_);
  return controller_profile_;
}

// The caller must hold mutex_, and hand must be 0 or 1 because it indexes the two-entry array
// unchecked. A set but inactive automation profile gives nothing, and a set name gives that name;
// an empty set name falls through to the device rules. Attached tracking with neither a controller
// nor a tracked hand gives nothing. Otherwise the result is the client's profile, or the touch
// profile when none is known. Without attached tracking the result is the simple controller.
std::vector<std::string> InteractionProfiles::CurrentCandidatesLocked(int hand, const Devices& devices) const {
  const AutomationState& a = automation_[hand];
  if (a.profile_set) {
    if (!a.active) return {};
    if (!a.profile.empty()) return {a.profile};
  }
  if (devices.attached) {
    if (!devices.controller_active && !devices.hand_tracked) return {};
    return {controller_profile_.empty() ? std::string(kTouchControllerProfile) : controller_profile_};
  }
  return {kSimpleControllerProfile};
}

std::vector<std::string> InteractionProfiles::CurrentCandidates(int hand, const Devices& devices) const {
  std::lock_guard lock(mutex_);
  return CurrentCandidatesLocked(hand, devices);
}

std::vector<std::string> InteractionProfiles::ActiveProfiles(int hand, const Devices& devices) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> profiles;
  std::vector<std::string> candidates = CurrentCandidatesLocked(hand, devices);
  const std::string current = candidates.empty() ? std::string() : candidates.front();
  AddProfile(&profiles, current);
  // Fallbacks are added only when the devices chose the profile and one of them is in use. For
  // example, a client profile of meta/touch_plus_controller with a tracked hand gives touch_plus,
  // oculus touch, simple and hand interaction, in that order.
  if (!automation_[hand].profile_set && devices.attached && (devices.controller_active || devices.hand_tracked)) {
    // rfind from position 0 works as a prefix test. Only meta profiles, or touch itself, add the
    // oculus touch profile.
    if (current.rfind("/interaction_profiles/meta/", 0) == 0 || current == kTouchControllerProfile) {
      AddProfile(&profiles, kTouchControllerProfile);
    }
    AddProfile(&profiles, kSimpleControllerProfile);
    if (devices.hand_tracked) AddProfile(&profiles, kHandInteractionProfile);
  }
  return profiles;
}

bool InteractionProfiles::IsInputDeviceActive(int hand, const Devices& devices) const {
  std::lock_guard lock(mutex_);
  // Once automation has set a profile, its active flag decides, whatever the devices report.
  if (automation_[hand].profile_set) return automation_[hand].active;
  if (!devices.attached) return false;
  return devices.hand_tracked || devices.controller_active;
}

InteractionProfiles::AutomationState InteractionProfiles::Automation(int hand) const {
  std::lock_guard lock(mutex_);
  return automation_[hand];
}

void InteractionProfiles::SetAutomationProfile(int hand, const std::string& profile, bool active) {
  std::lock_guard lock(mutex_);
  // Nothing in this class clears profile_set, so from here on automation rather than the devices
  // decides for this hand, even across ForgetClient.
  automation_[hand].profile_set = true;
  automation_[hand].active = active;
  automation_[hand].profile = profile;
}

void InteractionProfiles::SetAutomationBoolean(int hand, const std::string& component, bool value) {
  std::lock_guard lock(mutex_);
  automation_[hand].booleans[component] = value;
}

void InteractionProfiles::SetAutomationFloat(int hand, const std::string& component, float value) {
  std::lock_guard lock(mutex_);
  automation_[hand].floats[component] = value;
}

void InteractionProfiles::SetAutomationVector2f(int hand, const std::string& component, XrVector2f value) {
  std::lock_guard lock(mutex_);
  automation_[hand].vectors[component] = value;
}

void InteractionProfiles::SetAutomationPose(int hand, const std::string& component, const XrPosef& pose) {
  std::lock_guard lock(mutex_);
  automation_[hand].poses[component] = pose;
}

// Only an exact boolean entry answers; no ending is appended and float values are not consulted.
std::optional<bool> InteractionProfiles::SimulatedClick(int hand, const std::string& c) const {
  std::lock_guard lock(mutex_);
  return FindExact(automation_[hand].booleans, c);
}

std::optional<bool> InteractionProfiles::SimulatedBoolean(int hand, const std::string& c) const {
  std::lock_guard lock(mutex_);
  const AutomationState& a = automation_[hand];
  // Boolean entries win over floats. A float counts as pressed only above 0.5, so 0.5 gives false
  // and 0.51 gives true.
  if (const bool* value = FindSimulated(a.booleans, c, "/click")) return *value;
  if (const float* value = FindSimulated(a.floats, c, "/value")) return *value > 0.5f;
  return std::nullopt;
}

std::optional<float> InteractionProfiles::SimulatedFloat(int hand, const std::string& c) const {
  std::lock_guard lock(mutex_);
  const AutomationState& a = automation_[hand];
  if (const float* value = FindSimulated(a.floats, c, "/value")) return *value;
  // A button stands in for an axis as 1 when pressed and 0 when not.
  if (const bool* value = FindSimulated(a.booleans, c, "/click")) return *value ? 1.0f : 0.0f;
  return std::nullopt;
}

std::optional<XrVector2f> InteractionProfiles::SimulatedVector2f(int hand, const std::string& c) const {
  std::lock_guard lock(mutex_);
  return FindExact(automation_[hand].vectors, c);
}

std::optional<XrPosef> InteractionProfiles::SimulatedPose(int hand, const std::string& c) const {
  std::lock_guard lock(mutex_);
  return FindExact(automation_[hand].poses, c);
}

}  // namespace tavrel
