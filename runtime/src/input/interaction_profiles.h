// The interaction profiles of each hand: the controller profile chosen from
// the client's name, the current and active profiles that follow from the
// devices in use, and the simulated (automation) input that takes precedence
// over tracking.
#pragma once

#include <openxr_compat.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// Written by the connection check (client name) and by the application's
// automation calls; read by action and locate calls on any thread. The lock
// guards the client's name and profile and both hands' automation state.
class InteractionProfiles {
 public:
  static constexpr const char* kHandInteractionProfile = "/interaction_profiles/ext/hand_interaction_ext";
  static constexpr const char* kTouchControllerProfile = "/interaction_profiles/oculus/touch_controller";
  static constexpr const char* kSimpleControllerProfile = "/interaction_profiles/khr/simple_controller";

  // Simulated input of one hand, set through the conformance automation
  // functions; an entry answers its component before anything else.
  struct AutomationState {
    bool profile_set = false;
    bool active = false;
    std::string profile;
    std::map<std::string, bool> booleans;
    std::map<std::string, float> floats;
    std::map<std::string, XrVector2f> vectors;
    std::map<std::string, XrPosef> poses;
  };

  // What the hand's devices do, gathered by the caller beforehand.
  struct Devices {
    bool attached = false;  // a client's tracking is attached
    bool controller_active = false;
    bool hand_tracked = false;
  };

  static std::string ControllerProfileForClientName(const std::string& name);

  // Stores the name and its controller profile and returns the profile.
  std::string SetClient(const std::string& name);
  void ForgetClient();
  std::string ClientName() const;
  std::string ControllerProfile() const;

  std::vector<std::string> CurrentCandidates(int hand, const Devices& devices) const;
  std::vector<std::string> ActiveProfiles(int hand, const Devices& devices) const;
  bool IsInputDeviceActive(int hand, const Devices& devices) const;

  AutomationState Automation(int hand) const;
  void SetAutomationProfile(int hand, const std::string& profile, bool active);
  void SetAutomationBoolean(int hand, const std::string& component, bool value);
  void SetAutomationFloat(int hand, const std::string& component, float value);
  void SetAutomationVector2f(int hand, const std::string& component, XrVector2f value);
  void SetAutomationPose(int hand, const std::string& component, const XrPosef& pose);

  // The simulated value of a component, if one is set. A click answers only
  // a boolean set for exactly that component; the others also take an
  // identifier alone for its click or value, and an axis as a boolean (or a
  // button as an axis).
  std::optional<bool> SimulatedClick(int hand, const std::string& component) const;
  std::optional<bool> SimulatedBoolean(int hand, const std::string& component) const;
  std::optional<float> SimulatedFloat(int hand, const std::string& component) const;
  std::optional<XrVector2f> SimulatedVector2f(int hand, const std::string& component) const;
  std::optional<XrPosef> SimulatedPose(int hand, const std::string& component) const;

 private:
  std::vector<std::string> CurrentCandidatesLocked(int hand, const Devices& devices) const;

  mutable std::mutex mutex_;
  std::string client_name_;
  std::string controller_profile_;
  AutomationState automation_[2];
};

}  // namespace tavrel
