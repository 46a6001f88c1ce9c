// What an instance created for OpenXR 1.1 adds, through the library loaded
// as the loader loads it: the interaction profiles of 1.1 with exactly their
// paths, its view configuration type, and xrLocateSpaces. (The Khronos
// loader on this machine creates 1.0 instances only.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry_test_support.h"

namespace qvtest {
namespace {

// Passed to CreateInstance as the requested API version; in this file only the second instance of
// the last test is made without it.
constexpr XrVersion kApi11 = XR_MAKE_VERSION(1, 1, 0);

// One suggestion of binding under profile, together with the result
// xrSuggestInteractionProfileBindings must return for it.
struct BindingCase {
  const char* profile;
  const char* binding;
  XrResult expected;
};

// Looks up xrStringToPath through Proc on every call. A failed conversion is a non-fatal failure
// tagged with the text, and the path returned is then whatever the call left, starting from
// XR_NULL_PATH.
XrPath PathOf(XrInstance instance, const char* text) {
  XrPath path = XR_NULL_PATH;
  EXPECT_EQ(Proc<PFN_xrStringToPath>(instance, "xrStringToPath")(instance, text, &path), XR_SUCCESS) << text;
  return path;
}

// name is copied with strcpy into both fixed-size name fields, so it must fit them. Names within
// one action set must differ, because OpenXR refuses a duplicate action name in the same set.
XrAction MakeAction(XrInstance instance, XrActionSet set, const char* name, XrActionType type) {
  XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
  std::strcpy(info.actionName, name);
  std::strcpy(info.localizedActionName, name);
  info.actionType = type;
  XrAction action = XR_NULL_HANDLE;
  // A failed creation is recorded but not fatal, and the test goes on with the handle as the call
  // left it.
  EXPECT_EQ(Proc<PFN_xrCreateAction>(instance, "xrCreateAction")(set, &info, &action), XR_SUCCESS);
  return action;
}

// Each case gets its own instance and action set, so a suggestion made for one case cannot affect
// the next. The list mixes paths a profile has with near misses it must refuse.
TEST(Api11Instance, ProfilesOf11TakeExactlyTheirPaths) {
  const char* touch = "/interaction_profiles/oculus/touch_controller";
  // For example, trigger/proximity is accepted on the touch profile while trigger/proximity_fb is
  // refused. Likewise a/click is accepted on the right hand of one profile but refused on its
  // left, since a subpath can exist for one hand only.
  const BindingCase cases[] = {
      {touch, "/user/hand/left/input/grip_surface/pose", XR_SUCCESS},
      {touch, "/user/hand/left/input/palm_ext/pose", XR_ERROR_PATH_UNSUPPORTED},
      {touch, "/user/hand/left/input/trigger/proximity", XR_SUCCESS},
      {touch, "/user/hand/right/input/thumb_resting_surfaces/proximity", XR_SUCCESS},
      {touch, "/user/hand/left/input/thumb_resting_surfaces/touch", XR_ERROR_PATH_UNSUPPORTED},
      {touch, "/user/hand/left/input/trigger/proximity_fb", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/khr/simple_controller", "/user/hand/right/input/grip_surface/pose", XR_SUCCESS},
      {"/interaction_profiles/microsoft/xbox_controller", "/user/gamepad/input/grip_surface/pose",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/meta/touch_plus_controller", "/user/hand/left/input/trigger/proximity", XR_SUCCESS},
      {"/interaction_profiles/meta/touch_plus_controller", "/user/hand/right/input/a/click", XR_SUCCESS},
      {"/interaction_profiles/meta/touch_plus_controller", "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/meta/touch_controller_quest_1_rift_s", "/user/hand/left/input/thumbrest/touch",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/meta/touch_controller_quest_2", "/user/hand/left/input/thumbrest/touch", XR_SUCCESS},
      {"/interaction_profiles/meta/touch_controller_rift_cv1", "/user/hand/left/input/thumb_resting_surfaces/proximity",
       XR_SUCCESS},
      {"/interaction_profiles/meta/touch_pro_controller", "/user/hand/right/output/haptic_thumb", XR_SUCCESS},
      {"/interaction_profiles/meta/touch_pro_controller", "/user/hand/right/input/stylus/force", XR_SUCCESS},
      {"/interaction_profiles/bytedance/pico4_controller", "/user/hand/right/input/menu/click",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/bytedance/pico_neo3_controller", "/user/hand/right/input/menu/click", XR_SUCCESS},
      {"/interaction_profiles/bytedance/pico_g3_controller", "/user/hand/right/output/haptic",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/htc/vive_focus3_controller", "/user/hand/left/input/squeeze/touch", XR_SUCCESS},
      {"/interaction_profiles/htc/vive_cosmos_controller", "/user/hand/left/input/shoulder/click", XR_SUCCESS},
      {"/interaction_profiles/htc/vive_cosmos_controller", "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/hp/mixed_reality_controller", "/user/hand/left/input/x/click", XR_SUCCESS},
      {"/interaction_profiles/ml/ml2_controller", "/user/hand/left/input/trackpad/force", XR_SUCCESS},
      {"/interaction_profiles/ml/ml2_controller", "/user/hand/left/input/trackpad/dpad_up", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/samsung/odyssey_controller", "/user/hand/left/input/trackpad", XR_SUCCESS},
      {"/interaction_profiles/facebook/touch_controller_pro", "/user/hand/left/input/x/click",
       XR_ERROR_PATH_UNSUPPORTED},
  };
  for (const BindingCase& c : cases) {
    // Every failure inside the loop is labelled with the profile and binding, since the same
    // checks serve all cases.
    SCOPED_TRACE(std::string(c.profile) + " " + c.binding);
    // ASSERT leaves the test at the first instance that cannot be made, and the remaining cases
    // are skipped.
    XrInstance instance = CreateInstance("profiles", {}, kApi11);
    ASSERT_NE(instance, XR_NULL_HANDLE);
    XrActionSetCreateInfo set_info{XR_TYPE_ACTION_SET_CREATE_INFO};
    std::strcpy(set_info.actionSetName, "rules");
    std::strcpy(set_info.localizedActionSetName, "rules");
    XrActionSet set = XR_NULL_HANDLE;
    // Action names only have to differ within this set, and the set is new for each case.
    ASSERT_EQ(Proc<PFN_xrCreateActionSet>(instance, "xrCreateActionSet")(instance, &set_info, &set), XR_SUCCESS);
    // Outputs need a vibration action and every other path gets a boolean one, even pose paths.
    // The expected results therefore hinge on the path alone; for example, grip_surface/pose must
    // succeed with a boolean action.
    const bool output = std::string(c.binding).find("/output/") != std::string::npos;
    // Aggregate order is action, then binding path. Every case names its action "a", which is fine
    // because each case has a fresh set.
    XrActionSuggestedBinding binding{
        MakeAction(instance, set, "a", output ? XR_ACTION_TYPE_VIBRATION_OUTPUT : XR_ACTION_TYPE_BOOLEAN_INPUT),
        PathOf(instance, c.binding)};
    XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
    suggested.interactionProfile = PathOf(instance, c.profile);
    // One binding per call, pointing at the local binding, which lives until the call returns.
    suggested.countSuggestedBindings = 1;
    suggested.suggestedBindings = &binding;
    // EXPECT rather than ASSERT, so DestroyInstance still runs after a wrong result.
    EXPECT_EQ(Proc<PFN_xrSuggestInteractionProfileBindings>(instance, "xrSuggestInteractionProfileBindings")(
                  instance, &suggested),
              c.expected);
    // Destroying the instance each round also disposes of the action set and action made under it.
    DestroyInstance(instance);
  }
}

// Paths of one profile for the listed top-level paths, as the 1.1 registry
// gives them.
struct RegistryPaths {
  // The profile the entry belongs to. A profile can appear in several entries, each adding
  // subpaths for some of its top-level paths.
  const char* profile;
  // Top-level paths. Each is joined with every entry of subpaths, so two users and 12 subpaths
  // give 24 bindings.
  std::vector<const char*> users;
  std::vector<const char*> subpaths;
};

// The two hands' top-level paths, which serve as users for most entries.
const char* const kLeft = "/user/hand/left";
const char* const kRight = "/user/hand/right";

// Every component of every profile a 1.1 instance without extensions has.
const std::vector<RegistryPaths>& Registry11() {
  // Static so the capture-free lambda with_poses can use it. Its three pose subpaths are appended
  // to every list that with_poses wraps.
  static const std::vector<const char*> kControllerPoses = {"/input/grip/pose", "/input/aim/pose",
                                                            "/input/grip_surface/pose"};
  // Built once, on the first call, by an immediately invoked lambda; later calls get the same
  // vector by reference.
  static const std::vector<RegistryPaths> registry = [] {
    // Takes its list by value and returns it with the three poses appended, so each call yields a
    // new list.
    auto with_poses = [](std::vector<const char*> paths) {
      paths.insert(paths.end(), kControllerPoses.begin(), kControllerPoses.end());
      return paths;
    };
    // Subpaths both hands share on the six profiles handled by the loop at the end. With the poses
    // added this makes 12.
    const std::vector<const char*> touch_both = with_poses(
        {"/input/squeeze/value", "/input/trigger/value", "/input/trigger/touch", "/input/thumbstick",
         "/input/thumbstick/x", "/input/thumbstick/y", "/input/thumbstick/click", "/input/thumbstick/touch",
         "/output/haptic"});
    // Per-hand buttons of the same six profiles: menu/click belongs to the left hand only, and
    // system/click to the right only.
    const std::vector<const char*> touch_left = {"/input/x/click", "/input/x/touch", "/input/y/click",
                                                 "/input/y/touch", "/input/menu/click"};
    const std::vector<const char*> touch_right = {"/input/a/click", "/input/a/touch", "/input/b/click",
                                                  "/input/b/touch", "/input/system/click"};
    // The Neo3 has a menu button on each hand, the PICO 4 on the left only.
    const std::vector<const char*> pico_both = with_poses(
        {"/input/system/click", "/input/menu/click", "/input/squeeze/click", "/input/squeeze/value",
         "/input/trigger/click", "/input/trigger/touch", "/input/trigger/value", "/input/thumbstick",
         "/input/thumbstick/x", "/input/thumbstick/y", "/input/thumbstick/click", "/input/thumbstick/touch",
         "/output/haptic"});
    // Returns a copy without /input/menu/click. This lets one shared list serve a profile whose
    // menu button belongs to one hand and is listed in an entry of its own.
    auto without_menu = [](std::vector<const char*> paths) {
      // Compared as std::string, since two identical literals need not share an address.
      std::erase_if(paths, [](const char* path) { return std::string(path) == "/input/menu/click"; });
      return paths;
    };
    // Profiles whose shared subpaths are added by the loop at the end. Their entries below list
    // only what each profile adds on top.
    const char* touch = "/interaction_profiles/oculus/touch_controller";
    const char* touch_plus = "/interaction_profiles/meta/touch_plus_controller";
    const char* touch_pro = "/interaction_profiles/meta/touch_pro_controller";
    const char* quest2 = "/interaction_profiles/meta/touch_controller_quest_2";
    // rift_s lacks thumbrest/touch, which the first test expects to be refused for this profile.
    const char* rift_s = "/interaction_profiles/meta/touch_controller_quest_1_rift_s";
    const char* rift_cv1 = "/interaction_profiles/meta/touch_controller_rift_cv1";
    // A profile split over several entries is the union of them. For example, a left-only entry
    // holds the x and y buttons, a right-only entry holds a and b, and a both-hands entry holds
    // the common list.
    std::vector<RegistryPaths> r = {
        {"/interaction_profiles/khr/simple_controller",
         {kLeft, kRight},
         with_poses({"/input/select/click", "/input/menu/click", "/output/haptic"})},
        {"/interaction_profiles/google/daydream_controller",
         {kLeft, kRight},
         with_poses({"/input/select/click", "/input/trackpad", "/input/trackpad/x", "/input/trackpad/y",
                     "/input/trackpad/click", "/input/trackpad/touch"})},
        {"/interaction_profiles/htc/vive_controller",
         {kLeft, kRight},
         with_poses({"/input/system/click", "/input/squeeze/click", "/input/menu/click", "/input/trigger/click",
                     "/input/trigger/value", "/input/trackpad", "/input/trackpad/x", "/input/trackpad/y",
                     "/input/trackpad/click", "/input/trackpad/touch", "/output/haptic"})},
        {"/interaction_profiles/htc/vive_pro",
         {"/user/head"},
         {"/input/system/click", "/input/volume_up/click", "/input/volume_down/click", "/input/mute_mic/click"}},
        {"/interaction_profiles/microsoft/motion_controller",
         {kLeft, kRight},
         with_poses({"/input/menu/click", "/input/squeeze/click", "/input/trigger/value", "/input/thumbstick",
                     "/input/thumbstick/x", "/input/thumbstick/y", "/input/thumbstick/click", "/input/trackpad",
                     "/input/trackpad/x", "/input/trackpad/y", "/input/trackpad/click", "/input/trackpad/touch",
                     "/output/haptic"})},
        {"/interaction_profiles/microsoft/xbox_controller",
         {"/user/gamepad"},
         {"/input/menu/click", "/input/view/click", "/input/a/click", "/input/b/click", "/input/x/click",
          "/input/y/click", "/input/dpad_down/click", "/input/dpad_right/click", "/input/dpad_up/click",
          "/input/dpad_left/click", "/input/shoulder_left/click", "/input/shoulder_right/click",
          "/input/thumbstick_left/click", "/input/thumbstick_right/click", "/input/trigger_left/value",
          "/input/trigger_right/value", "/input/thumbstick_left", "/input/thumbstick_left/x",
          "/input/thumbstick_left/y", "/input/thumbstick_right", "/input/thumbstick_right/x",
          "/input/thumbstick_right/y", "/output/haptic_left", "/output/haptic_right", "/output/haptic_left_trigger",
          "/output/haptic_right_trigger"}},
        {"/interaction_profiles/oculus/go_controller",
         {kLeft, kRight},
         with_poses({"/input/system/click", "/input/trigger/click", "/input/back/click", "/input/trackpad",
                     "/input/trackpad/x", "/input/trackpad/y", "/input/trackpad/click", "/input/trackpad/touch"})},
        {"/interaction_profiles/valve/index_controller",
         {kLeft, kRight},
         with_poses({"/input/system/click", "/input/system/touch", "/input/a/click", "/input/a/touch",
                     "/input/b/click", "/input/b/touch", "/input/squeeze/value", "/input/squeeze/force",
                     "/input/trigger/click", "/input/trigger/value", "/input/trigger/touch", "/input/thumbstick",
                     "/input/thumbstick/x", "/input/thumbstick/y", "/input/thumbstick/click",
                     "/input/thumbstick/touch", "/input/trackpad", "/input/trackpad/x", "/input/trackpad/y",
                     "/input/trackpad/force", "/input/trackpad/touch", "/output/haptic"})},
        {"/interaction_profiles/hp/mixed_reality_controller",
         {kLeft},
         {"/input/x/click", "/input/y/click"}},
        {"/interaction_profiles/hp/mixed_reality_controller",
         {kRight},
         {"/input/a/click", "/input/b/click"}},
        {"/interaction_profiles/hp/mixed_reality_controller",
         {kLeft, kRight},
         with_poses({"/input/menu/click", "/input/squeeze/value", "/input/trigger/value", "/input/thumbstick",
                     "/input/thumbstick/x", "/input/thumbstick/y", "/input/thumbstick/click", "/output/haptic"})},
        {"/interaction_profiles/samsung/odyssey_controller",
         {kLeft, kRight},
         with_poses({"/input/menu/click", "/input/squeeze/click", "/input/trigger/value", "/input/thumbstick",
                     "/input/thumbstick/x", "/input/thumbstick/y", "/input/thumbstick/click", "/input/trackpad",
                     "/input/trackpad/x", "/input/trackpad/y", "/input/trackpad/click", "/input/trackpad/touch",
                     "/output/haptic"})},
        {"/interaction_profiles/ml/ml2_controller",
         {kLeft, kRight},
         with_poses({"/input/menu/click", "/input/home/click", "/input/trigger/click", "/input/trigger/value",
                     "/input/trackpad", "/input/trackpad/x", "/input/trackpad/y", "/input/trackpad/click",
                     "/input/trackpad/force", "/input/trackpad/touch", "/input/shoulder/click", "/output/haptic"})},
        {"/interaction_profiles/htc/vive_focus3_controller",
         {kLeft},
         {"/input/x/click", "/input/y/click", "/input/menu/click"}},
        {"/interaction_profiles/htc/vive_focus3_controller",
         {kRight},
         {"/input/a/click", "/input/b/click", "/input/system/click"}},
        {"/interaction_profiles/htc/vive_focus3_controller",
         {kLeft, kRight},
         with_poses({"/input/squeeze/click", "/input/squeeze/touch", "/input/squeeze/value", "/input/trigger/click",
                     "/input/trigger/touch", "/input/trigger/value", "/input/thumbstick", "/input/thumbstick/x",
                     "/input/thumbstick/y", "/input/thumbstick/click", "/input/thumbstick/touch",
                     "/input/thumbrest/touch", "/output/haptic"})},
        {"/interaction_profiles/htc/vive_cosmos_controller",
         {kLeft},
         {"/input/x/click", "/input/y/click", "/input/menu/click"}},
        {"/interaction_profiles/htc/vive_cosmos_controller",
         {kRight},
         {"/input/a/click", "/input/b/click", "/input/system/click"}},
        {"/interaction_profiles/htc/vive_cosmos_controller",
         {kLeft, kRight},
         with_poses({"/input/shoulder/click", "/input/squeeze/click", "/input/trigger/click", "/input/trigger/value",
                     "/input/thumbstick", "/input/thumbstick/x", "/input/thumbstick/y", "/input/thumbstick/click",
                     "/input/thumbstick/touch", "/output/haptic"})},
        {"/interaction_profiles/bytedance/pico_neo3_controller",
         {kLeft},
         {"/input/x/click", "/input/x/touch", "/input/y/click", "/input/y/touch"}},
        {"/interaction_profiles/bytedance/pico_neo3_controller",
         {kRight},
         {"/input/a/click", "/input/a/touch", "/input/b/click", "/input/b/touch"}},
        {"/interaction_profiles/bytedance/pico_neo3_controller", {kLeft, kRight}, pico_both},
        {"/interaction_profiles/bytedance/pico4_controller",
         {kLeft},
         {"/input/x/click", "/input/x/touch", "/input/y/click", "/input/y/touch"}},
        {"/interaction_profiles/bytedance/pico4_controller",
         {kRight},
         {"/input/a/click", "/input/a/touch", "/input/b/click", "/input/b/touch"}},
        {"/interaction_profiles/bytedance/pico4_controller", {kLeft}, {"/input/menu/click"}},
        {"/interaction_profiles/bytedance/pico4_controller", {kLeft, kRight}, without_menu(pico_both)},
        {"/interaction_profiles/bytedance/pico_g3_controller",
         {kLeft, kRight},
         with_poses({"/input/trigger/click", "/input/trigger/value", "/input/menu/click", "/input/thumbstick",
                     "/input/thumbstick/x", "/input/thumbstick/y", "/input/thumbstick/click"})},
        {touch, {kLeft, kRight},
         {"/input/thumbrest/touch", "/input/trigger/proximity", "/input/thumb_resting_surfaces/proximity"}},
        {quest2, {kLeft, kRight},
         {"/input/thumbrest/touch", "/input/trigger/proximity", "/input/thumb_resting_surfaces/proximity"}},
        {rift_cv1, {kLeft, kRight},
         {"/input/thumbrest/touch", "/input/trigger/proximity", "/input/thumb_resting_surfaces/proximity"}},
        {rift_s, {kLeft, kRight}, {"/input/trigger/proximity", "/input/thumb_resting_surfaces/proximity"}},
        {touch_plus,
         {kLeft, kRight},
         {"/input/thumbrest/touch", "/input/trigger/proximity", "/input/thumb_resting_surfaces/proximity",
          "/input/trigger_curl/value", "/input/trigger_slide/value", "/input/trigger/force"}},
        {touch_pro,
         {kLeft, kRight},
         {"/input/thumbrest/touch", "/input/thumbrest/force", "/input/stylus/force", "/input/trigger/proximity",
          "/input/thumb_resting_surfaces/proximity", "/input/trigger_curl/value", "/input/trigger_slide/value",
          "/output/haptic_trigger", "/output/haptic_thumb"}},
    };
    // Adds three entries per profile, for the left hand, the right hand and both hands, so the six
    // profiles gain 18 entries.
    for (const char* profile : {touch, quest2, rift_cv1, rift_s, touch_plus, touch_pro}) {
      r.push_back({profile, {kLeft}, touch_left});
      r.push_back({profile, {kRight}, touch_right});
      r.push_back({profile, {kLeft, kRight}, touch_both});
    }
    return r;
  }();
  return registry;
}

// A suggestion of one binding on a fresh action of the right kind.
XrResult SuggestOne(XrInstance instance, XrActionSet set, const std::string& profile, const std::string& binding,
                    int* serial) {
  // Outputs get a vibration action and all other paths a boolean one, as in the first test.
  const bool output = binding.find("/output/") != std::string::npos;
  // Each call takes a fresh name (a0, a1, ...), since here every suggestion shares one action set
  // and names in it must differ.
  const std::string name = "a" + std::to_string((*serial)++);
  XrActionSuggestedBinding suggested_binding{
      MakeAction(instance, set, name.c_str(), output ? XR_ACTION_TYPE_VIBRATION_OUTPUT : XR_ACTION_TYPE_BOOLEAN_INPUT),
      PathOf(instance, binding.c_str())};
  XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
  // A conversion failure shows up as a failed expectation inside PathOf, apart from the result
  // returned here.
  suggested.interactionProfile = PathOf(instance, profile.c_str());
  suggested.countSuggestedBindings = 1;
  suggested.suggestedBindings = &suggested_binding;
  // The result is returned unchecked, so callers can expect either success or a refusal.
  return Proc<PFN_xrSuggestInteractionProfileBindings>(instance, "xrSuggestInteractionProfileBindings")(instance,
                                                                                                        &suggested);
}

// Every (profile, path) pair of the registry is taken on a 1.1 instance;
// beside them, paths a profile does not have are refused.
TEST(Api11Instance, EveryRegistryPathOfEveryProfileIsTaken) {
  // Unlike the first test, one instance and one action set take every suggestion, so the refusals
  // below also run after hundreds of accepted ones.
  XrInstance instance = CreateInstance("registry", {}, kApi11);
  ASSERT_NE(instance, XR_NULL_HANDLE);
  XrActionSetCreateInfo set_info{XR_TYPE_ACTION_SET_CREATE_INFO};
  std::strcpy(set_info.actionSetName, "registry");
  std::strcpy(set_info.localizedActionSetName, "registry");
  XrActionSet set = XR_NULL_HANDLE;
  ASSERT_EQ(Proc<PFN_xrCreateActionSet>(instance, "xrCreateActionSet")(instance, &set_info, &set), XR_SUCCESS);
  // serial carries on across both loops, which keeps the action names unique in the shared set.
  int serial = 0;
  int pairs = 0;
  // Each entry expands to users × subpaths suggestions, one call each.
  for (const RegistryPaths& entry : Registry11()) {
    for (const char* user : entry.users) {
      for (const char* subpath : entry.subpaths) {
        // Joins user and subpath: for example, /user/hand/left and /input/x/click give
        // /user/hand/left/input/x/click.
        const std::string binding = std::string(user) + subpath;
        // The failure message names the pair, and the loop keeps going so that every refused pair
        // gets reported.
        EXPECT_EQ(SuggestOne(instance, set, entry.profile, binding, &serial), XR_SUCCESS)
            << entry.profile << " " << binding;
        ++pairs;
      }
    }
  }
  // A lower bound on the pairs tried, so a registry that lost entries cannot pass merely because
  // fewer suggestions were checked.
  EXPECT_GT(pairs, 400);
  // Near misses: a subpath of the other hand or of another profile, a top-level path the profile
  // lacks, a path that stops short (/user/hand/left/input), or one that goes past a leaf
  // (/output/haptic/x).
  const BindingCase refused[] = {
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/right/input/menu/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/input/select/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/input/trigger/proximity_fb",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/input/thumb_fb/proximity_fb",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/input/palm_ext/pose",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/input/pinch_ext/pose",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/head/input/system/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/input/thumbstick/dpad_up",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/khr/simple_controller", "/user/hand/left/input/trigger/value", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/khr/simple_controller", "/user/hand/left/input/trigger/proximity",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/khr/simple_controller", "/user/gamepad/input/select/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/htc/vive_pro", "/user/hand/left/input/system/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/htc/vive_pro", "/user/head/input/grip_surface/pose", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/microsoft/xbox_controller", "/user/gamepad/input/grip/pose", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/microsoft/xbox_controller", "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/microsoft/xbox_controller", "/user/gamepad/output/haptic", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/valve/index_controller", "/user/hand/left/input/x/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/valve/index_controller", "/user/hand/left/output/haptic_trigger",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/meta/touch_controller_quest_1_rift_s", "/user/hand/left/input/thumbrest/touch",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/meta/touch_pro_controller", "/user/hand/left/input/trigger/curl_meta",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/ext/hand_interaction_ext", "/user/hand/left/input/pinch_ext/value",
       XR_ERROR_PATH_UNSUPPORTED},  // its extension is not enabled
      {"/interaction_profiles/bytedance/pico_g3_controller", "/user/hand/left/input/trigger/touch",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/bytedance/pico_g3_controller", "/user/hand/left/input/squeeze/click",
       XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/bytedance/pico4_controller", "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/input", XR_ERROR_PATH_UNSUPPORTED},
      {"/interaction_profiles/oculus/touch_controller", "/user/hand/left/output/haptic/x", XR_ERROR_PATH_UNSUPPORTED},
  };
  // Runs on the same instance after the registry pairs, and each of these must come back as
  // XR_ERROR_PATH_UNSUPPORTED.
  for (const BindingCase& c : refused) {
    EXPECT_EQ(SuggestOne(instance, set, c.profile, c.binding, &serial), c.expected) << c.profile << " " << c.binding;
  }
  DestroyInstance(instance);
}

// The named inset configuration type must be reported as unsupported, while a raw value cast from
// an integer must be refused as invalid. The three view-configuration queries must agree on the
// result for each type.
TEST(Api11Instance, TheFoveatedInsetTypeIsDefinedButNotOffered) {
  XrInstance instance = CreateInstance("views", {}, kApi11);
  ASSERT_NE(instance, XR_NULL_HANDLE);
  XrSystemGetInfo get_info{XR_TYPE_SYSTEM_GET_INFO};
  get_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = 0;
  // Looks up the system for a head-mounted display; ASSERT stops the test if none is returned.
  ASSERT_EQ(Proc<PFN_xrGetSystem>(instance, "xrGetSystem")(instance, &get_info, &system), XR_SUCCESS);
  struct Case {
    XrViewConfigurationType type;
    XrResult expected;
  };
  // Iterates an initializer list of two Case values, taking each by copy.
  for (const Case c : {Case{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO_WITH_FOVEATED_INSET,
                            XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED},
                       Case{static_cast<XrViewConfigurationType>(1000037001), XR_ERROR_VALIDATION_FAILURE}}) {
    XrViewConfigurationProperties properties{XR_TYPE_VIEW_CONFIGURATION_PROPERTIES};
    // Only the result code is checked; the properties struct is passed but not inspected.
    EXPECT_EQ(Proc<PFN_xrGetViewConfigurationProperties>(instance, "xrGetViewConfigurationProperties")(
                  instance, system, c.type, &properties),
              c.expected);
    // count is reused by both enumerations. A capacity of 0 with a null array asks only for the
    // count, so the result alone is compared.
    uint32_t count = 0;
    EXPECT_EQ(Proc<PFN_xrEnumerateViewConfigurationViews>(instance, "xrEnumerateViewConfigurationViews")(
                  instance, system, c.type, 0, &count, nullptr),
              c.expected);
    // Blend modes are keyed by the same type and must fail in the same way.
    EXPECT_EQ(Proc<PFN_xrEnumerateEnvironmentBlendModes>(instance, "xrEnumerateEnvironmentBlendModes")(
                  instance, system, c.type, 0, &count, nullptr),
              c.expected);
  }
  DestroyInstance(instance);
}

// The core function, without its extension name: XR_KHR_locate_spaces is
// not enabled (nor offered).
TEST(Api11Instance, LocateSpacesIsCoreWithoutItsExtensionName) {
  // Uses Runtime().get_proc directly rather than Proc, so the result code of each lookup can be
  // compared.
  XrInstance instance = CreateInstance("locate", {}, kApi11);
  ASSERT_NE(instance, XR_NULL_HANDLE);
  PFN_xrVoidFunction by_khr = nullptr, by_core = nullptr;
  // The extension-suffixed name is refused on a 1.1 instance, and by_khr must stay null.
  EXPECT_EQ(Runtime().get_proc(instance, "xrLocateSpacesKHR", &by_khr), XR_ERROR_FUNCTION_UNSUPPORTED);
  // ASSERT, because by_core is only compared after this lookup has succeeded.
  ASSERT_EQ(Runtime().get_proc(instance, "xrLocateSpaces", &by_core), XR_SUCCESS);
  EXPECT_EQ(by_khr, nullptr);
  EXPECT_NE(by_core, nullptr);
  // Destroyed before the second instance is made, so the two never exist at once.
  DestroyInstance(instance);
  // A second instance made with CreateInstance's default arguments must refuse the suffixed name
  // as well.
  XrInstance old = CreateInstance("locate10");
  ASSERT_NE(old, XR_NULL_HANDLE);
  // Only the result is compared here; by_khr is already null from the first lookup.
  EXPECT_EQ(Runtime().get_proc(old, "xrLocateSpacesKHR", &by_khr), XR_ERROR_FUNCTION_UNSUPPORTED);
  DestroyInstance(old);
}

}  // namespace
}  // namespace qvtest
