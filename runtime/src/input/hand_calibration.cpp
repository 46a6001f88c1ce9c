/*
 * Loads the grip and finger calibration files and re-reads one only when FileChangeWatch reports
 * that it appeared, vanished or has a new modification time. Each public getter takes its mutex,
 * refreshes, and returns a copy, so any file reading happens on the calling thread under that
 * lock. A missing grip file gives built-in per-hand offsets, while an unopenable or malformed one
 * gives identity. A missing or malformed finger file gives the FingerTunables defaults.
 */
#include "input/hand_calibration.h"

#include <tavrel/runtime_platform.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

#include <glm/gtc/quaternion.hpp>

namespace tavrel {
namespace {

std::string LogsFile(const char* name) {
  std::string dir = runtime_platform::LogsDir();
  // An empty logs directory gives an empty path, which ModificationTime treats as a missing file.
  return dir.empty() ? std::string() : dir + "/" + name;
}

// The modification time in whole seconds; false when the file is missing.
bool ModificationTime(const std::string& path, std::time_t* mtime) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  *mtime = info.st_mtime;
  return true;
}

GripOffset ParseGripLine(const std::string& line) {
  float v[6] = {0, 0, 0, 0, 0, 0};
  // All six numbers must parse and be finite; otherwise the line gives the identity offset.
  if (std::sscanf(line.c_str(), "%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) {
    return GripOffset{};
  }
  for (float x : v) {
    if (!std::isfinite(x)) return GripOffset{};
  }
  return GripOffset{GripRotationFromDegrees(v[0], v[1], v[2]), {v[3], v[4], v[5]}};
}

}  // namespace

XrQuaternionf GripRotationFromDegrees(float rx, float ry, float rz) {
  constexpr float kRad = std::numbers::pi_v<float> / 180.0f;
  glm::quat qx = glm::angleAxis(rx * kRad, glm::vec3(1, 0, 0));
  glm::quat qy = glm::angleAxis(ry * kRad, glm::vec3(0, 1, 0));
  glm::quat qz = glm::angleAxis(rz * kRad, glm::vec3(0, 0, 1));
  // The x rotation is applied first, then y, then z.
  glm::quat q = qz * qy * qx;
  float length = glm::length(q);
  // Non-finite angles make the length NaN, and the negated comparison turns that into identity.
  if (!(length > 0.0f) || !std::isfinite(length)) return {0, 0, 0, 1};
  q /= length;
  return {q.x, q.y, q.z, q.w};
}

bool FileChangeWatch::Changed(const std::string& path, bool* exists) {
  std::time_t mtime = 0;
  *exists = ModificationTime(path, &mtime);
  // Nothing counts as a change while the file stays absent, or stays present with the same
  // whole-second time.
  if (looked_ && *exists == existed_ && (!*exists || mtime == mtime_)) return false;
  looked_ = true;
  existed_ = *exists;
  mtime_ = mtime;
  return true;
}

GripCalibration::GripCalibration() : GripCalibration(LogsFile("hand_grip.txt")) {}
GripCalibration::GripCalibration(std::string path) : path_(std::move(path)) {}

void GripCalibration::RefreshLocked() {
  bool exists = false;
  if (!watch_.Changed(path_, &exists)) return;
  if (!exists) {
    // Without a file, the two hands get mirrored built-in offsets: the rotation's y and z
    // components and the x translation change sign.
    offsets_[0] = {{0.8214f, -0.1786f, 0.3830f, 0.3830f}, {0.03f, 0.0f, 0.0f}};
    offsets_[1] = {{0.8214f, 0.1786f, -0.3830f, 0.3830f}, {-0.03f, 0.0f, 0.0f}};
    return;
  }
  // Reset before opening, so a file that cannot be opened leaves identity offsets rather than
  // stale ones.
  offsets_[0] = offsets_[1] = GripOffset{};
  std::ifstream file(path_);
  if (!file) return;
  std::string first, second;
  std::getline(file, first);
  // A single line, or an empty second line, applies the left offset to both hands.
  bool has_second = static_cast<bool>(std::getline(file, second)) && !second.empty();
  offsets_[0] = ParseGripLine(first);
  offsets_[1] = has_second ? ParseGripLine(second) : offsets_[0];
}

GripOffset GripCalibration::ForHand(int hand) {
  std::lock_guard lock(mutex_);
  RefreshLocked();
  // Any hand value other than 1 reads the left offset.
  return offsets_[hand == 1 ? 1 : 0];
}

FingerCalibration::FingerCalibration() : FingerCalibration(LogsFile("hand_fingers.txt")) {}
FingerCalibration::FingerCalibration(std::string path) : path_(std::move(path)) {}

void FingerCalibration::RefreshLocked() {
  bool exists = false;
  if (!watch_.Changed(path_, &exists)) return;
  // Defaults are restored first, so a removed or malformed file reverts to them instead of keeping
  // old values.
  tunables_ = FingerTunables{};
  if (!exists) return;
  std::ifstream file(path_);
  std::string line;
  if (!file || !std::getline(file, line)) return;
  float v[5];
  if (std::sscanf(line.c_str(), "%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) return;
  for (float x : v) {
    if (!std::isfinite(x)) return;
  }
  tunables_ = FingerTunables{v[0], v[1], v[2], v[3], v[4]};
}

FingerTunables FingerCalibration::Get() {
  std::lock_guard lock(mutex_);
  RefreshLocked();
  return tunables_;
}

}  // namespace tavrel
