/*
 * Holds the stream settings in memory and maps them to and from the key/value entries of the
 * shared settings file. load() lays whatever valid entries the file holds over the current values.
 * writeOwnKeys() turns the values back into entries, and save() merges those into the file's
 * current entries so that keys this class does not own survive. Every function here that changes
 * values_ emits changed(); the apply functions and resetToDefaults also save at once. Several
 * settings use different words in memory and on disk, so the read and write mappings are not
 * mirror images.
 */
#include "KestConfig.h"

#include <QFile>

#include <cmath>
#include <optional>

#include "SettingsFile.h"

namespace {

// Rejects text that does not parse, and also inf and nan, so a non-finite number is never
// returned.
std::optional<double> number(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> integer(const QString& text) {
  bool ok = false;
  // Trims the text first, unlike number(). toInt fails on anything but a base-10 integer within
  // int range.
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

QString twoDecimals(double value) { return QString::asprintf("%.2f", value); }
// Truncates toward zero: 149.9 becomes "149" and -2.7 becomes "-2".
QString integerPart(double value) { return QString::number(static_cast<qint64>(std::trunc(value))); }

// A nullopt value deletes the key, so a setting at its implicit default leaves no entry in the
// file.
void setOrRemove(QMap<QString, QString>& entries, const QString& key, const std::optional<QString>& value) {
  if (value) {
    entries.insert(key, *value);
  } else {
    entries.remove(key);
  }
}

}  // namespace

KestConfig::KestConfig(const QString& path, QObject* parent) : QObject(parent), path_(path) {}

// The change runs before changed() is emitted; edit does not save.
void KestConfig::edit(const std::function<void(KestSettings&)>& change) {
  change(values_);
  emit changed();
}

void KestConfig::load() {
  const SettingsFile::Contents contents = SettingsFile::read(path_);
  // A file in any state other than Valid leaves the current values as they are and emits nothing.
  if (contents.state != SettingsFile::State::Valid) return;
  applyFileEntries(contents.entries);
  emit changed();
}

void KestConfig::applyFileEntries(const QMap<QString, QString>& e) {
  KestSettings& v = values_;
  auto has = [&](const char* key) { return e.contains(QLatin1String(key)); };
  auto text = [&](const char* key) { return e.value(QLatin1String(key)); };

  // A key is applied only when it is present and parses; bad text keeps the previous value rather
  // than resetting it.
  if (has("bitrate_mbps")) {
    if (auto n = number(text("bitrate_mbps"))) v.bitrateMbps = *n;
  }
  if (has("render_scale")) {
    if (auto n = number(text("render_scale"))) v.renderScale = *n;
  }
  // Only "1" maps to probe90. Any other text, including the "2" that writeOwnKeys writes for "45",
  // maps to "45".
  if (has("pace_force_mult")) v.fpsMode = text("pace_force_mult") == QLatin1String("1") ? "probe90" : "45";
  // "1" reads as medium; anything else, including the "0.75,0.85" written for weak, reads as weak.
  if (has("fovea")) v.fovea = text("fovea") == QLatin1String("1") ? "medium" : "weak";
  if (has("refresh")) v.pictureRefresh = text("refresh") == QLatin1String("keyframe") ? "keyframe" : "intra";
  if (has("plane_m")) {
    if (auto n = number(text("plane_m"))) v.planeM = *n;
  }
  if (has("stream_depth")) v.streamDepth = text("stream_depth") != QLatin1String("0");
  if (has("depth_res")) {
    if (auto n = integer(text("depth_res"))) v.depthRes = *n;
  }
  if (has("audio")) v.audioEnabled = text("audio") != QLatin1String("0");
  if (has("brightness")) {
    // Both bounds are exclusive: 0.25 and 4 are rejected, and the previous brightness is kept.
    if (auto n = number(text("brightness")); n && *n > 0.25 && *n < 4) v.brightness = *n;
  }
  if (has("link_profile")) v.linkProfile = text("link_profile");
  if (has("rate_peak")) {
    // The accepted range is above 0.5 up to 3: 3 is accepted, 0.5 is not.
    if (auto n = number(text("rate_peak")); n && *n > 0.5 && *n <= 3) v.ratePeak = *n;
  }
  if (has("dequeue_fifo")) v.dequeueFifo = text("dequeue_fifo") == QLatin1String("1");
  if (has("pos_timewarp")) v.posTimewarp = text("pos_timewarp") == QLatin1String("1");
  if (has("input_mode")) {
    // Only 0, 1 or 2 is kept.
    if (auto n = integer(text("input_mode")); n && *n >= 0 && *n <= 2) v.inputMode = *n;
  }
  // The profile comes first: the two tuning values fall back to its preset.
  if (has("ctrl_profile")) v.ctrlProfile = text("ctrl_profile");
  const ControllerPreset preset = ControllerPreset::forProfile(v.ctrlProfile);
  // Unlike the keys above, these two are set on every load. A missing, unparseable or non-positive
  // entry takes the value from the preset of the profile now in effect.
  auto downstream = number(text("ctrl_downstream_ms"));
  v.ctrlDownstreamMs = downstream && *downstream > 0 ? *downstream : preset.downstreamMs;
  auto smoothing = number(text("ctrl_smoothing"));
  v.ctrlSmoothing = smoothing && *smoothing > 0 ? *smoothing : preset.smoothing;
  if (has("ctrl_predict_rot")) v.ctrlPredictRot = text("ctrl_predict_rot") != QLatin1String("0");
  // The runtime takes only these words; any other text means auto there too.
  if (has("encoder")) {
    const QString encoder = text("encoder");
    const bool known = encoder == QLatin1String("x265") || encoder == QLatin1String("vaapi") ||
                       encoder == QLatin1String("nvenc") || encoder == QLatin1String("libavcodec-x265");
    // Unknown text, such as "qsv", is stored as auto, and auto writes no key on the next save.
    v.encoder = known ? encoder : QStringLiteral("auto");
  }
}

void KestConfig::writeOwnKeys(QMap<QString, QString>& e) const {
  const KestSettings& v = values_;
  using Opt = std::optional<QString>;
  // Every owned key is written on each save. Keys at an implicit default are removed instead, such
  // as audio on, brightness within 0.005 of 1, or input mode 0.
  setOrRemove(e, "bitrate_mbps", integerPart(v.bitrateMbps));
  setOrRemove(e, "render_scale", twoDecimals(v.renderScale));
  // An fpsMode other than "45" or "probe90" removes the key.
  setOrRemove(e, "pace_force_mult",
              v.fpsMode == QLatin1String("45") ? Opt("2")
              : v.fpsMode == QLatin1String("probe90") ? Opt("1")
                                                      : std::nullopt);
  setOrRemove(e, "fovea",
              v.fovea == QLatin1String("weak") ? Opt("0.75,0.85")
              : v.fovea == QLatin1String("medium") ? Opt("1")
                                                   : std::nullopt);
  setOrRemove(e, "refresh", v.pictureRefresh == QLatin1String("keyframe") ? Opt("keyframe") : std::nullopt);
  setOrRemove(e, "plane_m", twoDecimals(v.planeM));
  setOrRemove(e, "stream_depth", QString(v.streamDepth ? "1" : "0"));
  setOrRemove(e, "depth_res", QString::number(v.depthRes));
  setOrRemove(e, "audio", v.audioEnabled ? std::nullopt : Opt("0"));
  setOrRemove(e, "brightness", std::fabs(v.brightness - 1.0) <= 0.005 ? std::nullopt : Opt(twoDecimals(v.brightness)));
  setOrRemove(e, "link_profile", v.linkProfile);
  setOrRemove(e, "rate_peak", twoDecimals(v.ratePeak));
  setOrRemove(e, "dequeue_fifo", v.dequeueFifo ? Opt("1") : std::nullopt);
  setOrRemove(e, "pos_timewarp", v.posTimewarp ? Opt("1") : std::nullopt);
  setOrRemove(e, "input_mode", v.inputMode != 0 ? Opt(QString::number(v.inputMode)) : std::nullopt);
  setOrRemove(e, "ctrl_profile", v.ctrlProfile);
  setOrRemove(e, "ctrl_downstream_ms", integerPart(v.ctrlDownstreamMs));
  setOrRemove(e, "ctrl_smoothing", twoDecimals(v.ctrlSmoothing));
  setOrRemove(e, "ctrl_predict_rot", QString(v.ctrlPredictRot ? "1" : "0"));
  setOrRemove(e, "encoder", v.encoder == QLatin1String("auto") ? std::nullopt : Opt(v.encoder));
}

bool KestConfig::save() {
  // Reads the file again instead of reusing what load() saw, so entries written by others since
  // then are kept.
  SettingsFile::Contents current = SettingsFile::read(path_);
  if (current.state == SettingsFile::State::Malformed) {
    // Someone else's text (or a damaged file): keep it for the user.
    if (SettingsFile::setAsideBroken(path_).isEmpty()) return false;
    // After setting the file aside, only this class's keys are written.
    current.entries.clear();
  }
  writeOwnKeys(current.entries);
  return SettingsFile::write(path_, current.entries);
}

void KestConfig::applyLinkProfile() {
  // Wired sets 200 Mbps and every other profile 100; the rate peak goes back to 1.5 in both cases.
  values_.bitrateMbps = values_.linkProfile == QLatin1String("wired") ? 200 : 100;
  values_.ratePeak = 1.5;
  emit changed();
  save();
}

void KestConfig::applyPreset() {
  const ControllerPreset preset = ControllerPreset::forProfile(values_.ctrlProfile);
  values_.ctrlDownstreamMs = preset.downstreamMs;
  values_.ctrlSmoothing = preset.smoothing;
  values_.ctrlPredictRot = preset.predictRot;
  emit changed();
  save();
}

void KestConfig::resetToDefaults() {
  values_ = KestSettings{};
  // The file is deleted before the defaults are saved; if that save fails, no settings file
  // remains.
  QFile::remove(path_);
  emit changed();
  save();
}

double KestConfig::depthCostMbps(int depthRes, bool streamDepth) {
  if (!streamDepth) return 0;
  // With depth on and depthRes 256: 256 × 256 × 2 × 90 × 8 / 1,000,000 ≈ 94.37 Mbps. With depth
  // off the cost is 0.
  return double(depthRes) * depthRes * 2 * 90 * 8 / 1000000.0;
}

double KestConfig::linkCapacityMbps(const QString& linkProfile) {
  // Wired counts as 249 Mbps; every other profile counts as 120.
  return linkProfile == QLatin1String("wired") ? 249 : 120;
}

double KestConfig::estimatedLinkMbps() const {
  // Example: bitrate 100 with depth off and audio on gives 100 + 0 + 1.5 = 101.5 Mbps.
  return values_.bitrateMbps + depthCostMbps(values_.depthRes, values_.streamDepth) +
         (values_.audioEnabled ? 1.5 : 0);
}

bool KestConfig::differsFromDefaults() const {
  const KestSettings d;
  const KestSettings& v = values_;
  // Doubles are compared with tolerances: within 0.5 for the bitrate and the downstream ms, and
  // within 0.005 for the other doubles.
  auto far = [](double a, double b, double tolerance) { return std::fabs(a - b) > tolerance; };
  return far(v.bitrateMbps, d.bitrateMbps, 0.5) || far(v.renderScale, d.renderScale, 0.005) ||
         v.fpsMode != d.fpsMode || v.fovea != d.fovea || v.pictureRefresh != d.pictureRefresh ||
         far(v.planeM, d.planeM, 0.005) ||
         v.streamDepth != d.streamDepth || v.depthRes != d.depthRes || v.audioEnabled != d.audioEnabled ||
         far(v.brightness, d.brightness, 0.005) || v.linkProfile != d.linkProfile ||
         far(v.ratePeak, d.ratePeak, 0.005) || v.dequeueFifo != d.dequeueFifo ||
         v.posTimewarp != d.posTimewarp || v.inputMode != d.inputMode || v.ctrlProfile != d.ctrlProfile ||
         far(v.ctrlDownstreamMs, d.ctrlDownstreamMs, 0.5) || far(v.ctrlSmoothing, d.ctrlSmoothing, 0.005) ||
         v.ctrlPredictRot != d.ctrlPredictRot || v.encoder != d.encoder;
}

bool KestConfig::ctrlMatchesPreset() const {
  const ControllerPreset preset = ControllerPreset::forProfile(values_.ctrlProfile);
  // Smoothing is allowed 0.01 here, wider than the 0.005 that differsFromDefaults uses.
  return std::fabs(values_.ctrlDownstreamMs - preset.downstreamMs) <= 0.5 &&
         std::fabs(values_.ctrlSmoothing - preset.smoothing) <= 0.01 &&
         values_.ctrlPredictRot == preset.predictRot;
}
