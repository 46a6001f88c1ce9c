/*
 * Builds the process settings and runs the per-frame input update. Each Update fetches one
 * tracking sample, notes diagnostics, pulls new samples into the history, then feeds head
 * tracking, the controllers and the tracked hands in that order. Pose reads inside a PoseTimeScope
 * are answered from the history at the scope's time, with the head passed through the server's
 * lazy camera and each valid answer kept in the scope. Outside a scope, or with the fixed horizon,
 * the parts' newest predicted state answers. Detaching the receiver clears the client, controllers
 * and hands.
 */
#include "input/input_manager.h"

#include <spdlog/spdlog.h>

#include <chrono>

#include <tav/tav_server.h>

#include "config/config.h"
#include "input/pose_time_scope.h"
#include "instance/instance.h"

namespace tavrel {
namespace {

HeadTracking::Settings HeadSettingsOf(const InputManager::Settings& settings) {
  return HeadTracking::Settings{settings.jitter, settings.render_width, settings.render_height,
                                settings.default_fov_degrees};
}

// The head's prediction model, the server's: along the velocities, with the
// neck model when it is on.
XrPosef PredictHead(const TrackedPose& from, double seconds) {
  // The server's extrapolation works on plain float arrays, with quaternions in x, y, z, w order.
  const XrPosef& p = from.pose;
  const float position[3] = {p.position.x, p.position.y, p.position.z};
  const float orientation[4] = {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w};
  const float w[3] = {from.angular_velocity.x, from.angular_velocity.y, from.angular_velocity.z};
  const float v[3] = {from.linear_velocity.x, from.linear_velocity.y, from.linear_velocity.z};
  float out_position[3] = {position[0], position[1], position[2]};
  float out_orientation[4] = {orientation[0], orientation[1], orientation[2], orientation[3]};
  tav_tracking_extrapolate(position, orientation, w, v, static_cast<float>(seconds), static_cast<float>(seconds),
                           out_position, out_orientation);
  // XrPosef lists orientation before position.
  return XrPosef{{out_orientation[0], out_orientation[1], out_orientation[2], out_orientation[3]},
                 {out_position[0], out_position[1], out_position[2]}};
}

TrackedHands::Settings HandSettingsOf(const InputManager::Settings& settings, const DiagSink& sink) {
  return TrackedHands::Settings{settings.tuning, settings.grip_file, settings.fingers_file, sink};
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
  settings.pose_timing = ReadPoseTiming();
  return settings;
}

// Members initialise in declaration order, which these initialisers rely on: diag_sink_ reads
// settings_, and diagnostics_ and hands_ read diag_sink_, so those two must stay declared first.
InputManager::InputManager(Settings settings)
    : settings_(std::move(settings)),
      diag_sink_(settings_.diag_sink ? settings_.diag_sink : BackgroundDiagSink()),
      diagnostics_(diag_sink_),
      history_(PredictHead,
               [rotation = settings_.tuning.predict_rotation](const TrackedPose& from, double seconds) {
                 // The controller predictor copies the rotation setting into the lambda at
                 // construction.
                 return PredictControllerPose(ControllerMotion{from.pose, from.linear_velocity, from.angular_velocity},
                                              seconds, 1.0f, rotation);
               }),
      head_(HeadSettingsOf(settings_)),
      controllers_(settings_.tuning),
      hands_(HandSettingsOf(settings_, diag_sink_)) {}
InputManager::~InputManager() = default;

int64_t InputManager::NowNs() const {
  // A clock supplied in the settings replaces the steady clock for every time this class reads.
  if (settings_.now_ns) return settings_.now_ns();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void InputManager::SetTrackingReceiver(TrackingSource* receiver) {
  link_.Set(receiver);
  // Detaching drops the client's profile, controller activity and hand state, so nothing from the
  // old client answers afterwards.
  if (receiver == nullptr) {
    profiles_.ForgetClient();
    controllers_.Deactivate();
    hands_.Forget();
  }
}

bool InputManager::HasTrackingReceiver() const { return link_.IsAttached(); }

std::string InputManager::ControllerProfileForClientName(const std::string& name) {
  return InteractionProfiles::ControllerProfileForClientName(name);
}

void InputManager::SetStreamingClientName(const std::string& name) {
  std::string profile = profiles_.SetClient(name);
  spdlog::info("InputManager: streaming client='{}' controller_profile='{}'", name, profile);
}

std::string InputManager::StreamingClientName() const { return profiles_.ClientName(); }

std::string InputManager::ControllerInteractionProfile() const { return profiles_.ControllerProfile(); }

void InputManager::Update(float /*delta_seconds*/) {
  const int64_t now = NowNs();
  TrackingSample sample;
  const TrackingLink::FetchResult fetch = link_.FetchWhileReceiving(&sample);
  // The gate and horizon lines are noted on every call, also while nothing is received.
  diagnostics_.NoteGate(now, fetch.attached, fetch.receiving);
  NoteHorizonSource();
  // No receiving client, or no sample, leaves every part's state as it was.
  if (!fetch.receiving) return;
  diagnostics_.NoteFetch(now, fetch.source, sample.sequence, sample.flags);
  if (fetch.source == InputDiagnostics::SampleSource::None) return;
  PullTrackingHistory();
  // The headset's mode is read once and given to both controllers and hands, so they agree for
  // this frame.
  const bool hands_mode = tav_input_mode() == 1;
  head_.ApplySample(sample);
  // A switch between controllers and hands is logged once, when ApplySample reports it.
  const bool mode_changed = controllers_.ApplySample(sample, hands_mode, NowNs());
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
  UpdateHands(hands_mode);
}

void InputManager::UpdateHands(bool hands_mode) {
  TrackedHands::StreamedPoints points = {};
  uint32_t mask = 0;
  // The server's latest hand points and their mask are written into zeroed storage.
  tav_hands_latest(points[0], points[1], &mask);
  hands_.Update(points, mask, hands_mode, NowNs());
}

void InputManager::NoteHorizonSource() {
  const double hold = EngineHoldMs();
  // The same three cases as ControllerHorizonMs, so the noted source names the branch the horizon
  // came from.
  const auto source = settings_.tuning.fixed_horizon_ms ? InputDiagnostics::HorizonSource::Fixed
                      : hold == 0.0                     ? InputDiagnostics::HorizonSource::NotMeasured
                                                        : InputDiagnostics::HorizonSource::Measured;
  diagnostics_.NoteHorizon(source, ControllerHorizonMs(), settings_.tuning.downstream_ms, hold);
}

XrQuaternionf InputManager::GetHeadRotation() const { return head_.Rotation(); }

void InputManager::PullTrackingHistory() {
  // With the fixed horizon the history is unused and nothing is read from the link.
  if (settings_.pose_timing.fixed_horizon) return;
  HistorySample batch[32];
  // At most 32 samples are taken per call.
  const size_t count = link_.ReadNewSamples(batch, std::size(batch));
  for (size_t i = 0; i < count; ++i) history_.Add(batch[i]);
}

std::optional<PoseAtTime> InputManager::AtScopeTime(TrackingHistory::Body body) {
  PoseTimeScope* scope = PoseTimeScope::Current();
  // With no scope, the fixed horizon or no receiver, callers fall back to their newest predicted
  // state.
  if (scope == nullptr || settings_.pose_timing.fixed_horizon || !link_.IsAttached()) return std::nullopt;
  // A second read of the same body within the scope returns the noted answer without a lookup.
  if (const auto& known = scope->Answer(body)) return known;
  PullTrackingHistory();
  PoseAtTime at = history_.At(body, scope->SteadyNs(), settings_.pose_timing.predict_cap_ns);
  // Invalid answers are not noted, so a later read in the same scope tries again.
  if (!at.valid) return std::nullopt;
  if (body == TrackingHistory::Body::Head) {
    float position[3] = {at.pose.position.x, at.pose.position.y, at.pose.position.z};
    float orientation[4] = {at.pose.orientation.x, at.pose.orientation.y, at.pose.orientation.z,
                            at.pose.orientation.w};
    // Only the head goes through the lazy camera, and before noting, so the scope keeps the
    // adjusted pose.
    tav_tracking_lazycam(position, orientation);
    at.pose = XrPosef{{orientation[0], orientation[1], orientation[2], orientation[3]},
                      {position[0], position[1], position[2]}};
  }
  scope->NoteAnswer(body, at);
  return at;
}

XrPosef InputManager::GetHeadPose() {
  const auto at = AtScopeTime(TrackingHistory::Body::Head);
  return at ? at->pose : head_.Pose();
}

uint64_t InputManager::GetTrackingSequence() const { return link_.Sequence().value_or(0); }

int64_t InputManager::GetTrackingTimestamp() const { return link_.Timestamp(); }

double InputManager::GetTrackingReceiveAgeMs() const { return link_.ReceiveAgeMs(); }

void InputManager::GetEyeViews(XrView* views, uint32_t count) {
  if (count == 0 || views == nullptr) return;
  // Inside a scope the views come from the head at its time; otherwise head tracking uses its own
  // pose.
  if (const auto head = AtScopeTime(TrackingHistory::Body::Head)) {
    head_.GetEyeViews(views, count, link_.Sequence(), &head->pose);
    return;
  }
  head_.GetEyeViews(views, count, link_.Sequence());
}

// Zero while no receiver is attached.
float InputManager::AppliedJitterX() const { return link_.IsAttached() ? head_.AppliedJitter().x : 0.0f; }

float InputManager::AppliedJitterY() const { return link_.IsAttached() ? head_.AppliedJitter().y : 0.0f; }

bool InputManager::HasStreamingFov() const { return link_.IsAttached() && head_.HasUsableStreamingFov(); }

XrFovf InputManager::StreamingFov() const { return head_.StreamingFov(); }

bool InputManager::SubmittedFovMatchesStreaming(const XrFovf& fov, float tolerance) const {
  return head_.SubmittedFovMatchesStreaming(fov, tolerance);
}

float InputManager::LocalEyeHeight() const { return head_.LocalEyeHeight(); }

bool InputManager::IsEyeHeightCaptured() const { return head_.IsEyeHeightCaptured(); }

void InputManager::ReportEnginePipelineMs(double milliseconds) {
  // Rejects zero, negative and NaN values (the negated comparison catches NaN) and anything over
  // 300 ms: 16.7 is averaged in, 350 is dropped.
  if (!(milliseconds > 0.0) || milliseconds > 300.0) return;
  const double average = head_.AddEngineHold(milliseconds);
  // The logged horizon is recomputed from the new average.
  diagnostics_.NoteEngineHold(NowNs(), average, milliseconds, ControllerHorizonMs());
}

double InputManager::EngineHoldMs() const { return head_.EngineHoldMs(); }

// The profile is active exactly when the controller is; hand tracking alone does not make it so.
bool InputManager::IsProfileActive(Hand hand) const { return IsControllerActive(hand); }

}  // namespace tavrel
