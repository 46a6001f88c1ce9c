#include "input/input_manager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include <tav/tav_server.h>

#include "config/config.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

constexpr float kDefaultIpd = 0.063f;

bool IsUsableFov(const XrFovf& fov) {
  return fov.angleLeft < 0.0f && fov.angleRight > 0.0f && fov.angleUp > 0.0f && fov.angleDown < 0.0f;
}

XrVector3f Rotate(const XrQuaternionf& q, const XrVector3f& v) {
  // v + 2 w (u x v) + 2 u x (u x v), with u the vector part.
  float ux = q.x, uy = q.y, uz = q.z, w = q.w;
  float cx = uy * v.z - uz * v.y, cy = uz * v.x - ux * v.z, cz = ux * v.y - uy * v.x;
  float ccx = uy * cz - uz * cy, ccy = uz * cx - ux * cz, ccz = ux * cy - uy * cx;
  return {v.x + 2.0f * (w * cx + ccx), v.y + 2.0f * (w * cy + ccy), v.z + 2.0f * (w * cz + ccz)};
}

XrQuaternionf NormalisedOrIdentity(const XrQuaternionf& q) {
  float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(length > 1e-6f)) return {0, 0, 0, 1};
  return {q.x / length, q.y / length, q.z / length, q.w / length};
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

InputManager::Settings InputManager::ProcessSettings() {
  Settings settings;
  settings.jitter = ProcessJitterSettings();
  settings.render_width = Instance::RenderWidth();
  settings.render_height = Instance::RenderHeight();
  // The session's refresher keeps the values current off the frame thread.
  settings.default_fov_degrees = [] { return Config::Get().CurrentValues().fov_degrees; };
  settings.tuning = ProcessControllerTuning();
  return settings;
}

InputManager::InputManager(Settings settings)
    : settings_(std::move(settings)),
      diag_sink_(settings_.diag_sink ? settings_.diag_sink : BackgroundDiagSink()),
      diagnostics_(diag_sink_) {
  default_fov_ = DefaultFov();
  grip_calibration_ = settings_.grip_file.empty() ? std::make_unique<GripCalibration>()
                                                  : std::make_unique<GripCalibration>(settings_.grip_file);
  finger_calibration_ = settings_.fingers_file.empty() ? std::make_unique<FingerCalibration>()
                                                       : std::make_unique<FingerCalibration>(settings_.fingers_file);
  controllers_[Left].motion.pose.position = {-0.2f, 1.3f, -0.4f};
  controllers_[Right].motion.pose.position = {0.2f, 1.3f, -0.4f};
}
InputManager::~InputManager() = default;

void InputManager::SetTrackingReceiver(TrackingSource* receiver) {
  std::lock_guard lock(mutex_);
  receiver_ = receiver;
  if (receiver == nullptr) {
    client_name_.clear();
    controller_profile_.clear();
    for (int hand = 0; hand < 2; ++hand) {
      controllers_[hand].active = false;
      hands_[hand].tracked = false;
      hands_[hand].fresh = false;
    }
  }
}

bool InputManager::HasTrackingReceiver() const {
  std::lock_guard lock(mutex_);
  return receiver_ != nullptr;
}

std::string InputManager::ControllerProfileForClientName(const std::string& name) {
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
  const char* fallback = "/interaction_profiles/oculus/touch_controller";
  if (name.size() < 4) return fallback;
  std::string lower = Lower(name);
  for (const auto& rule : kRules) {
    for (const char* text : rule.texts) {
      if (text != nullptr && lower.find(text) != std::string::npos) return rule.profile;
    }
  }
  return fallback;
}

void InputManager::SetStreamingClientName(const std::string& name) {
  std::string profile = ControllerProfileForClientName(name);
  {
    std::lock_guard lock(mutex_);
    client_name_ = name;
    controller_profile_ = profile;
  }
  spdlog::info("InputManager: streaming client='{}' controller_profile='{}'", name, profile);
}

std::string InputManager::StreamingClientName() const {
  std::lock_guard lock(mutex_);
  return client_name_;
}

std::string InputManager::ControllerInteractionProfile() const {
  std::lock_guard lock(mutex_);
  return controller_profile_;
}

void InputManager::ApplySampleLocked(const TrackingSample& sample) {
  head_position_ = sample.head_position;
  if (!eye_height_captured_) {
    eye_height_captured_ = true;
    eye_height_ = sample.head_position.y;
    spdlog::info(
        "[ServerBuild] kest-vr4-stage: LOCAL origin captured at eye level y={:.2f}m (STAGE/LOCAL_FLOOR remain "
        "floor-relative passthrough)",
        eye_height_);
  }
  head_orientation_ = NormalisedOrIdentity(sample.head_orientation);
  streamed_ipd_ = sample.ipd;
  streamed_fov_ = sample.fov;
}

void InputManager::Update(float /*delta_seconds*/) {
  const int64_t now = NowNs();
  bool attached = false, receiving = false;
  TrackingSample sample;
  InputDiagnostics::SampleSource source = InputDiagnostics::SampleSource::None;
  {
    std::lock_guard lock(mutex_);
    attached = receiver_ != nullptr;
    receiving = attached && receiver_->IsReceiving();
    if (receiving) source = FetchSampleLocked(&sample);
  }
  diagnostics_.NoteGate(now, attached, receiving);
  NoteHorizonSource();
  if (!receiving) return;
  diagnostics_.NoteFetch(now, source, sample.sequence, sample.flags);
  if (source == InputDiagnostics::SampleSource::None) return;
  const bool hands_mode = tav_input_mode() == 1;
  bool mode_changed = false;
  {
    std::lock_guard lock(mutex_);
    ApplySampleLocked(sample);
    mode_changed = hands_mode != hands_mode_ || !hands_mode_logged_;
    hands_mode_logged_ = true;
    hands_mode_ = hands_mode;
    ApplyControllerFlagsLocked(sample);
    ApplyControllerPosesLocked(sample);
    ApplyControllerInputsLocked(sample);
  }
  if (mode_changed) {
    diag_sink_("kest-D98g input", hands_mode ? "source = HAND TRACKING (controllers gated off)"
                                             : "source = CONTROLLERS (hands gated off)");
  }
  // The inputs just stored are the sample's own.
  auto inputs_of = [&](int hand) {
    const ControllerSample& c = sample.controllers[hand];
    return InputDiagnostics::HandInputs{c.trigger, c.grip, c.thumbstick_x, c.thumbstick_y, c.touch_bits};
  };
  diagnostics_.NoteInputs(now, inputs_of(Left), inputs_of(Right), sample.buttons);
  UpdateHands();
}

void InputManager::NoteHorizonSource() {
  const double hold = EngineHoldMs();
  const auto source = settings_.tuning.fixed_horizon_ms ? InputDiagnostics::HorizonSource::Fixed
                      : hold == 0.0                     ? InputDiagnostics::HorizonSource::NotMeasured
                                                        : InputDiagnostics::HorizonSource::Measured;
  diagnostics_.NoteHorizon(source, ControllerHorizonMs(), settings_.tuning.downstream_ms, hold);
}

XrQuaternionf InputManager::GetHeadRotation() const {
  std::lock_guard lock(mutex_);
  return head_orientation_;
}

XrPosef InputManager::GetHeadPose() const {
  std::lock_guard lock(mutex_);
  return XrPosef{head_orientation_, head_position_};
}

uint64_t InputManager::GetTrackingSequence() const {
  std::lock_guard lock(mutex_);
  return receiver_ ? receiver_->GetTrackingSequence() : 0;
}

int64_t InputManager::GetTrackingTimestamp() const {
  std::lock_guard lock(mutex_);
  return receiver_ ? receiver_->GetTrackingTimestamp() : 0;
}

double InputManager::GetTrackingReceiveAgeMs() const {
  std::lock_guard lock(mutex_);
  return receiver_ ? receiver_->GetTrackingReceiveAgeMs() : -1.0;
}

XrFovf InputManager::DefaultFov() const {
  uint32_t degrees = settings_.default_fov_degrees ? settings_.default_fov_degrees() : 100;
  float h = static_cast<float>(degrees) * 0.5f * std::numbers::pi_v<float> / 180.0f;
  float w = std::atan(std::tan(h) * 1.0625f);
  return XrFovf{-w, w, h, -h};
}

void InputManager::StepJitterLocked() {
  if (receiver_ == nullptr) return;
  uint64_t sequence = receiver_->GetTrackingSequence();
  if (jitter_sequence_seen_ && sequence == last_jitter_sequence_) return;
  jitter_sequence_seen_ = true;
  last_jitter_sequence_ = sequence;
  ++jitter_counter_;
  JitterOffset offset = JitterForCounter(settings_.jitter, jitter_counter_);
  jitter_x_ = offset.x;
  jitter_y_ = offset.y;
}

XrFovf InputManager::JitteredFov(const XrFovf& fov) const {
  if (settings_.jitter.strength <= 0.0f || settings_.render_width == 0 || settings_.render_height == 0) return fov;
  float tl = std::tan(fov.angleLeft), tr = std::tan(fov.angleRight);
  float tu = std::tan(fov.angleUp), td = std::tan(fov.angleDown);
  float dx = jitter_x_ * (tr - tl) / static_cast<float>(settings_.render_width);
  float dy = jitter_y_ * (tu - td) / static_cast<float>(settings_.render_height);
  return XrFovf{std::atan(tl + dx), std::atan(tr + dx), std::atan(tu + dy), std::atan(td + dy)};
}

void InputManager::GetEyeViews(XrView* views, uint32_t count) {
  if (count == 0 || views == nullptr) return;
  // The fallback is built only while no streamed field of view exists.
  bool need_fallback;
  {
    std::lock_guard lock(mutex_);
    need_fallback = receiver_ == nullptr || !IsUsableFov(streamed_fov_);
  }
  if (need_fallback) {
    XrFovf fresh = DefaultFov();
    std::lock_guard lock(mutex_);
    default_fov_ = fresh;
  }
  std::lock_guard lock(mutex_);
  bool attached = receiver_ != nullptr;
  float ipd = (attached && streamed_ipd_ > 0.0f) ? streamed_ipd_ : kDefaultIpd;
  bool streamed = attached && IsUsableFov(streamed_fov_);
  // A receiver detached since the check above finds the last default.
  const XrFovf fallback = default_fov_;
  if (attached) StepJitterLocked();
  XrFovf left = streamed ? JitteredFov(streamed_fov_) : fallback;
  XrFovf mirrored = streamed ? JitteredFov(XrFovf{-streamed_fov_.angleRight, -streamed_fov_.angleLeft,
                                                  streamed_fov_.angleUp, streamed_fov_.angleDown})
                             : fallback;
  for (uint32_t i = 0; i < count; ++i) {
    XrView& view = views[i];
    view.type = XR_TYPE_VIEW;
    view.pose.orientation = head_orientation_;
    if (count == 1) {
      view.pose.position = head_position_;
    } else {
      XrVector3f offset = Rotate(head_orientation_, XrVector3f{i == 0 ? -ipd / 2 : ipd / 2, 0.0f, 0.0f});
      view.pose.position = {head_position_.x + offset.x, head_position_.y + offset.y, head_position_.z + offset.z};
    }
    view.fov = (i == 0) ? left : mirrored;
  }
  if (!views_logged_) {
    views_logged_ = true;
    spdlog::info("InputManager: Using {} FOV/IPD (L={:.2f} R={:.2f} U={:.2f} D={:.2f}, IPD={:.1f}mm)",
                 streamed ? "streaming" : "default", views[0].fov.angleLeft, views[0].fov.angleRight,
                 views[0].fov.angleUp, views[0].fov.angleDown, ipd * 1000.0f);
  }
}

float InputManager::AppliedJitterX() const {
  std::lock_guard lock(mutex_);
  return receiver_ ? jitter_x_ : 0.0f;
}

float InputManager::AppliedJitterY() const {
  std::lock_guard lock(mutex_);
  return receiver_ ? jitter_y_ : 0.0f;
}

bool InputManager::HasStreamingFov() const {
  std::lock_guard lock(mutex_);
  return receiver_ != nullptr && IsUsableFov(streamed_fov_);
}

XrFovf InputManager::StreamingFov() const {
  std::lock_guard lock(mutex_);
  return streamed_fov_;
}

bool InputManager::SubmittedFovMatchesStreaming(const XrFovf& fov, float tolerance) const {
  std::lock_guard lock(mutex_);
  return std::fabs(fov.angleLeft - streamed_fov_.angleLeft) <= tolerance &&
         std::fabs(fov.angleRight - streamed_fov_.angleRight) <= tolerance &&
         std::fabs(fov.angleUp - streamed_fov_.angleUp) <= tolerance &&
         std::fabs(fov.angleDown - streamed_fov_.angleDown) <= tolerance;
}

float InputManager::LocalEyeHeight() const {
  std::lock_guard lock(mutex_);
  return eye_height_;
}

bool InputManager::IsEyeHeightCaptured() const {
  std::lock_guard lock(mutex_);
  return eye_height_captured_;
}

void InputManager::ReportEnginePipelineMs(double milliseconds) {
  if (!(milliseconds > 0.0) || milliseconds > 300.0) return;
  double average = 0.0;
  {
    std::lock_guard lock(mutex_);
    engine_hold_ms_ = (engine_hold_ms_ == 0.0) ? milliseconds : 0.95 * engine_hold_ms_ + 0.05 * milliseconds;
    average = engine_hold_ms_;
  }
  diagnostics_.NoteEngineHold(NowNs(), average, milliseconds, ControllerHorizonMs());
}

double InputManager::EngineHoldMs() const {
  std::lock_guard lock(mutex_);
  return engine_hold_ms_;
}

bool InputManager::IsProfileActive(Hand hand) const { return IsControllerActive(hand); }

}  // namespace tavrel
