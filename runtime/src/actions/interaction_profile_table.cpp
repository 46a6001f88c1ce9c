/*
 * Holds, as constexpr arrays, the component subpaths of each interaction profile and the top-level
 * user paths each component exists on, and exposes them as one table of profile definitions. Each
 * definition pairs a shared family list with a list of its own, and one definition adds a third
 * list for 1.1 instances, so controllers with a common layout reuse one array instead of repeating
 * it. Every span points into a static array, so the span returned by InteractionProfileDefinitions
 * never dangles and keeps the order of kProfiles.
 */
#include "actions/interaction_profile_table.h"

#include <array>

namespace tavrel {
namespace {

// Short aliases keep the tables readable; B equals L | R, so a component marked B exists on both
// hands, while L or R limits it to one, e.g. /input/x/click marked L is absent from the right hand
// of the same profile.
constexpr uint8_t L = kLeftHand, R = kRightHand, B = kBothHands;
using A = ProfileAvailability;

// Every entry is marked B, matching the kBothHands users its definition gives, so either hand
// finds all five subpaths.
constexpr ProfileComponent kSimple[] = {
    {"/input/select/click", B}, {"/input/menu/click", B}, {"/input/grip/pose", B},
    {"/input/aim/pose", B},     {"/output/haptic", B},
};

// The trackpad is listed whole and as its x and y axes, so a binding may name the two-axis vector
// or a single axis; every trackpad and thumbstick below follows the same pattern.
constexpr ProfileComponent kDaydream[] = {
    {"/input/select/click", B},    {"/input/trackpad", B},       {"/input/trackpad/x", B},
    {"/input/trackpad/y", B},      {"/input/trackpad/click", B}, {"/input/trackpad/touch", B},
    {"/input/grip/pose", B},       {"/input/aim/pose", B},
};

constexpr ProfileComponent kVive[] = {
    {"/input/system/click", B},  {"/input/squeeze/click", B},  {"/input/menu/click", B},
    {"/input/trigger/click", B}, {"/input/trigger/value", B},  {"/input/trackpad", B},
    {"/input/trackpad/x", B},    {"/input/trackpad/y", B},     {"/input/trackpad/click", B},
    {"/input/trackpad/touch", B}, {"/input/grip/pose", B},     {"/input/aim/pose", B},
    {"/output/haptic", B},
};

// These buttons are recorded only for the head bit, matching the kHead users that its definition
// in kProfiles gives instead of a hand.
constexpr ProfileComponent kVivePro[] = {
    {"/input/system/click", kHead},
    {"/input/volume_up/click", kHead},
    {"/input/volume_down/click", kHead},
    {"/input/mute_mic/click", kHead},
};

// Also the Samsung Odyssey controller's list.
constexpr ProfileComponent kMixedRealityMotion[] = {
    {"/input/menu/click", B},      {"/input/squeeze/click", B},    {"/input/trigger/value", B},
    {"/input/thumbstick", B},      {"/input/thumbstick/x", B},     {"/input/thumbstick/y", B},
    {"/input/thumbstick/click", B}, {"/input/trackpad", B},        {"/input/trackpad/x", B},
    {"/input/trackpad/y", B},      {"/input/trackpad/click", B},   {"/input/trackpad/touch", B},
    {"/input/grip/pose", B},       {"/input/aim/pose", B},         {"/output/haptic", B},
};

// G is kGamepad, a bit of its own, so none of these components belongs to a hand; left and right
// are told apart by subpath names such as thumbstick_left rather than by the users bits, and four
// separate haptic outputs are listed the same way.
constexpr uint8_t G = kGamepad;
constexpr ProfileComponent kXbox[] = {
    {"/input/menu/click", G},           {"/input/view/click", G},           {"/input/a/click", G},
    {"/input/b/click", G},              {"/input/x/click", G},              {"/input/y/click", G},
    {"/input/dpad_down/click", G},      {"/input/dpad_right/click", G},     {"/input/dpad_up/click", G},
    {"/input/dpad_left/click", G},      {"/input/shoulder_left/click", G},  {"/input/shoulder_right/click", G},
    {"/input/thumbstick_left/click", G}, {"/input/thumbstick_right/click", G}, {"/input/trigger_left/value", G},
    {"/input/trigger_right/value", G},  {"/input/thumbstick_left", G},      {"/input/thumbstick_left/x", G},
    {"/input/thumbstick_left/y", G},    {"/input/thumbstick_right", G},     {"/input/thumbstick_right/x", G},
    {"/input/thumbstick_right/y", G},   {"/output/haptic_left", G},         {"/output/haptic_right", G},
    {"/output/haptic_left_trigger", G}, {"/output/haptic_right_trigger", G},
};

// Has no squeeze or thumbstick entries; the trackpad is its only two-axis input.
constexpr ProfileComponent kGo[] = {
    {"/input/system/click", B},   {"/input/trigger/click", B}, {"/input/back/click", B},
    {"/input/trackpad", B},       {"/input/trackpad/x", B},    {"/input/trackpad/y", B},
    {"/input/trackpad/click", B}, {"/input/trackpad/touch", B}, {"/input/grip/pose", B},
    {"/input/aim/pose", B},
};

// The Touch family without the thumb rest, which every member but the
// Quest 1 / Rift S controller adds.
constexpr ProfileComponent kTouchFamily[] = {
    {"/input/x/click", L},          {"/input/x/touch", L},         {"/input/y/click", L},
    {"/input/y/touch", L},          {"/input/menu/click", L},      {"/input/a/click", R},
    {"/input/a/touch", R},          {"/input/b/click", R},         {"/input/b/touch", R},
    {"/input/system/click", R},     {"/input/squeeze/value", B},   {"/input/trigger/value", B},
    {"/input/trigger/touch", B},    {"/input/thumbstick", B},      {"/input/thumbstick/x", B},
    {"/input/thumbstick/y", B},     {"/input/thumbstick/click", B}, {"/input/thumbstick/touch", B},
    {"/input/grip/pose", B},        {"/input/aim/pose", B},        {"/output/haptic", B},
};

// kTouch holds only the thumb rest that the touch_controller definition adds to kTouchFamily;
// kTouchAddedIn11 is passed as that definition's added_in_1_1 span, so its two proximity
// components are not part of the 1.0 list.
constexpr ProfileComponent kTouch[] = {{"/input/thumbrest/touch", B}};
constexpr ProfileComponent kTouchAddedIn11[] = {
    {"/input/trigger/proximity", B},
    {"/input/thumb_resting_surfaces/proximity", B},
};

// The own list of the definition whose availability is A::kTouchControllerPlus; it repeats the
// thumb rest because kTouchFamily lacks it.
constexpr ProfileComponent kTouchControllerPlus[] = {
    {"/input/thumbrest/touch", B},              {"/input/thumb_meta/proximity_meta", B},
    {"/input/trigger/proximity_meta", B},       {"/input/trigger/curl_meta", B},
    {"/input/trigger/slide_meta", B},           {"/input/trigger/force", B},
};

// On top of kTouchFamily, whose /output/haptic stays in the family list, this adds haptic_trigger
// and haptic_thumb, so the profile ends with three haptic outputs, plus grip_surface/pose beside
// the family's grip/pose.
constexpr ProfileComponent kTouchPro[] = {
    {"/input/thumbrest/touch", B},        {"/input/grip_surface/pose", B},
    {"/input/thumbrest/force", B},        {"/input/stylus/force", B},
    {"/input/thumb_resting_surfaces/proximity", B}, {"/input/trigger_curl/value", B},
    {"/input/trigger_slide/value", B},    {"/input/trigger/proximity", B},
    {"/output/haptic_trigger", B},        {"/output/haptic_thumb", B},
};

// Like kTouchPro it adds grip_surface/pose and the curl and slide values, but no extra haptic
// outputs.
constexpr ProfileComponent kTouchPlus[] = {
    {"/input/thumbrest/touch", B},     {"/input/grip_surface/pose", B},
    {"/input/thumb_resting_surfaces/proximity", B}, {"/input/trigger/proximity", B},
    {"/input/trigger_curl/value", B},  {"/input/trigger_slide/value", B},
    {"/input/trigger/force", B},
};

// Shared by two definitions in kProfiles, so a change here changes both profiles.
constexpr ProfileComponent kTouchQuest2[] = {
    {"/input/thumbrest/touch", B},
    {"/input/trigger/proximity", B},
    {"/input/thumb_resting_surfaces/proximity", B},
    {"/input/grip_surface/pose", B},
};

// Equals kTouchQuest2 without /input/thumbrest/touch.
constexpr ProfileComponent kTouchQuest1RiftS[] = {
    {"/input/trigger/proximity", B},
    {"/input/thumb_resting_surfaces/proximity", B},
    {"/input/grip_surface/pose", B},
};

// Marks the a and b buttons for both hands, unlike the family lists that split face buttons
// between L and R.
constexpr ProfileComponent kIndex[] = {
    {"/input/system/click", B},     {"/input/system/touch", B},    {"/input/a/click", B},
    {"/input/a/touch", B},          {"/input/b/click", B},         {"/input/b/touch", B},
    {"/input/squeeze/value", B},    {"/input/squeeze/force", B},   {"/input/trigger/click", B},
    {"/input/trigger/value", B},    {"/input/trigger/touch", B},   {"/input/thumbstick", B},
    {"/input/thumbstick/x", B},     {"/input/thumbstick/y", B},    {"/input/thumbstick/click", B},
    {"/input/thumbstick/touch", B}, {"/input/trackpad", B},        {"/input/trackpad/x", B},
    {"/input/trackpad/y", B},       {"/input/trackpad/force", B},  {"/input/trackpad/touch", B},
    {"/input/grip/pose", B},        {"/input/aim/pose", B},        {"/output/haptic", B},
};

// Face buttons and thumbstick shared by the Vive Cosmos and Focus 3.
constexpr ProfileComponent kViveStickFamily[] = {
    {"/input/x/click", L},         {"/input/y/click", L},         {"/input/menu/click", L},
    {"/input/a/click", R},         {"/input/b/click", R},         {"/input/system/click", R},
    {"/input/trigger/click", B},   {"/input/trigger/value", B},   {"/input/thumbstick", B},
    {"/input/thumbstick/x", B},    {"/input/thumbstick/y", B},    {"/input/thumbstick/click", B},
    {"/input/thumbstick/touch", B}, {"/input/grip/pose", B},      {"/input/aim/pose", B},
    {"/output/haptic", B},
};

// Appended after kViveStickFamily's sixteen entries, giving this profile eighteen components.
constexpr ProfileComponent kViveCosmos[] = {{"/input/shoulder/click", B}, {"/input/squeeze/click", B}};

// Its trigger/touch joins the family's trigger click and value, giving this profile three trigger
// components, and it has squeeze click, touch and value where kViveCosmos has click only.
constexpr ProfileComponent kViveFocus3[] = {
    {"/input/squeeze/click", B}, {"/input/squeeze/touch", B}, {"/input/squeeze/value", B},
    {"/input/trigger/touch", B}, {"/input/thumbrest/touch", B},
};

// Splits the face buttons by hand like kTouchFamily but keeps menu/click on both hands.
constexpr ProfileComponent kHpMixedReality[] = {
    {"/input/x/click", L},          {"/input/y/click", L},         {"/input/a/click", R},
    {"/input/b/click", R},          {"/input/menu/click", B},      {"/input/squeeze/value", B},
    {"/input/trigger/value", B},    {"/input/thumbstick", B},      {"/input/thumbstick/x", B},
    {"/input/thumbstick/y", B},     {"/input/thumbstick/click", B}, {"/input/grip/pose", B},
    {"/input/aim/pose", B},         {"/output/haptic", B},
};

constexpr ProfileComponent kMl2[] = {
    {"/input/menu/click", B},     {"/input/home/click", B},     {"/input/trigger/click", B},
    {"/input/trigger/value", B},  {"/input/trackpad", B},       {"/input/trackpad/x", B},
    {"/input/trackpad/y", B},     {"/input/trackpad/click", B}, {"/input/trackpad/force", B},
    {"/input/trackpad/touch", B}, {"/input/grip/pose", B},      {"/input/aim/pose", B},
    {"/input/shoulder/click", B}, {"/output/haptic", B},
};

// The PICO 4's list; the Neo3 adds the menu button on the right hand.
constexpr ProfileComponent kPicoFamily[] = {
    {"/input/x/click", L},          {"/input/x/touch", L},          {"/input/y/click", L},
    {"/input/y/touch", L},          {"/input/menu/click", L},       {"/input/a/click", R},
    {"/input/a/touch", R},          {"/input/b/click", R},          {"/input/b/touch", R},
    {"/input/system/click", B},     {"/input/squeeze/click", B},    {"/input/squeeze/value", B},
    {"/input/trigger/click", B},    {"/input/trigger/touch", B},    {"/input/trigger/value", B},
    {"/input/thumbstick", B},       {"/input/thumbstick/x", B},     {"/input/thumbstick/y", B},
    {"/input/thumbstick/click", B}, {"/input/thumbstick/touch", B}, {"/input/grip/pose", B},
    {"/input/aim/pose", B},         {"/output/haptic", B},
};

// Adds /input/menu/click for R only; kPicoFamily already has it for L, so the neo3 definition ends
// with menu on both hands while the pico4 definition keeps it on the left.
constexpr ProfileComponent kPicoNeo3[] = {{"/input/menu/click", R}};

// Has no /output entry, so this profile lists no output path at all.
constexpr ProfileComponent kPicoG3[] = {
    {"/input/trigger/click", B}, {"/input/trigger/value", B}, {"/input/menu/click", B},
    {"/input/grip/pose", B},     {"/input/aim/pose", B},      {"/input/thumbstick", B},
    {"/input/thumbstick/x", B},  {"/input/thumbstick/y", B},  {"/input/thumbstick/click", B},
};

// Registered with availability A::kHandInteraction, so it depends on an extension rather than an
// API version; each ready_ext entry sits beside the value entry of the same gesture.
constexpr ProfileComponent kHandInteraction[] = {
    {"/input/pinch_ext/pose", B},           {"/input/poke_ext/pose", B},
    {"/input/grip/pose", B},                {"/input/aim/pose", B},
    {"/input/pinch_ext/value", B},          {"/input/pinch_ext/ready_ext", B},
    {"/input/grasp_ext/value", B},          {"/input/grasp_ext/ready_ext", B},
    {"/input/aim_activate_ext/value", B},   {"/input/aim_activate_ext/ready_ext", B},
};

// Deduces N from the array type, so adding an entry to any table needs no size edit; the span
// points into a static array that outlives every caller.
template <size_t N>
constexpr std::span<const ProfileComponent> All(const ProfileComponent (&list)[N]) {
  return std::span<const ProfileComponent>(list, N);
}
// Fills the own slot for definitions with no profile-specific list; added_in_1_1 is left out of
// those initializers and takes its default empty span.
constexpr std::span<const ProfileComponent> kNothing{};

// The first nine entries are kCore10, then come the two extension-gated ones, and every later
// entry is kCore11; only the touch_controller entry passes a third span, and kMixedRealityMotion
// and kTouchQuest2 each serve two entries.
constexpr std::array kProfiles = {
    InteractionProfileDefinition{"/interaction_profiles/khr/simple_controller", A::kCore10, B, All(kSimple), kNothing},
    InteractionProfileDefinition{"/interaction_profiles/google/daydream_controller", A::kCore10, B, All(kDaydream),
                                 kNothing},
    InteractionProfileDefinition{"/interaction_profiles/htc/vive_controller", A::kCore10, B, All(kVive), kNothing},
    InteractionProfileDefinition{"/interaction_profiles/htc/vive_pro", A::kCore10, kHead, All(kVivePro), kNothing},
    InteractionProfileDefinition{"/interaction_profiles/microsoft/motion_controller", A::kCore10, B,
                                 All(kMixedRealityMotion), kNothing},
    InteractionProfileDefinition{"/interaction_profiles/microsoft/xbox_controller", A::kCore10, kGamepad, All(kXbox),
                                 kNothing},
    InteractionProfileDefinition{"/interaction_profiles/oculus/go_controller", A::kCore10, B, All(kGo), kNothing},
    InteractionProfileDefinition{"/interaction_profiles/oculus/touch_controller", A::kCore10, B, All(kTouchFamily),
                                 All(kTouch), All(kTouchAddedIn11)},
    InteractionProfileDefinition{"/interaction_profiles/valve/index_controller", A::kCore10, B, All(kIndex), kNothing},
    InteractionProfileDefinition{"/interaction_profiles/ext/hand_interaction_ext", A::kHandInteraction, B,
                                 All(kHandInteraction), kNothing},
    InteractionProfileDefinition{"/interaction_profiles/meta/touch_controller_plus", A::kTouchControllerPlus, B,
                                 All(kTouchFamily), All(kTouchControllerPlus)},
    InteractionProfileDefinition{"/interaction_profiles/bytedance/pico_neo3_controller", A::kCore11, B,
                                 All(kPicoFamily), All(kPicoNeo3)},
    InteractionProfileDefinition{"/interaction_profiles/bytedance/pico4_controller", A::kCore11, B, All(kPicoFamily),
                                 kNothing},
    InteractionProfileDefinition{"/interaction_profiles/bytedance/pico_g3_controller", A::kCore11, B, All(kPicoG3),
                                 kNothing},
    InteractionProfileDefinition{"/interaction_profiles/hp/mixed_reality_controller", A::kCore11, B,
                                 All(kHpMixedReality), kNothing},
    InteractionProfileDefinition{"/interaction_profiles/htc/vive_cosmos_controller", A::kCore11, B,
                                 All(kViveStickFamily), All(kViveCosmos)},
    InteractionProfileDefinition{"/interaction_profiles/htc/vive_focus3_controller", A::kCore11, B,
                                 All(kViveStickFamily), All(kViveFocus3)},
    InteractionProfileDefinition{"/interaction_profiles/meta/touch_controller_rift_cv1", A::kCore11, B,
                                 All(kTouchFamily), All(kTouchQuest2)},
    InteractionProfileDefinition{"/interaction_profiles/meta/touch_controller_quest_1_rift_s", A::kCore11, B,
                                 All(kTouchFamily), All(kTouchQuest1RiftS)},
    InteractionProfileDefinition{"/interaction_profiles/meta/touch_controller_quest_2", A::kCore11, B,
                                 All(kTouchFamily), All(kTouchQuest2)},
    InteractionProfileDefinition{"/interaction_profiles/meta/touch_plus_controller", A::kCore11, B, All(kTouchFamily),
                                 All(kTouchPlus)},
    InteractionProfileDefinition{"/interaction_profiles/meta/touch_pro_controller", A::kCore11, B, All(kTouchFamily),
                                 All(kTouchPro)},
    InteractionProfileDefinition{"/interaction_profiles/ml/ml2_controller", A::kCore11, B, All(kMl2), kNothing},
    InteractionProfileDefinition{"/interaction_profiles/samsung/odyssey_controller", A::kCore11, B,
                                 All(kMixedRealityMotion), kNothing},
};

}  // namespace

// Converts the array to a span over static storage in table order.
std::span<const InteractionProfileDefinition> InteractionProfileDefinitions() { return kProfiles; }

}  // namespace tavrel
