// The hand calibration files in the logs folder, re-read whenever their
// modification time (whole seconds) changes.
//   hand_grip.txt:    per hand "rx,ry,rz,tx,ty,tz" (degrees, metres), left
//                     line first; the grip pose relative to the tracked hand.
//   hand_fingers.txt: "index gain,grasp gain,smoothing,thumb extend,thumb
//                     release" for the hand gestures.
#pragma once

#include <openxr_compat.h>

#include <ctime>
#include <mutex>
#include <string>

namespace tavrel {

struct GripOffset {
  XrQuaternionf rotation{0, 0, 0, 1};
  XrVector3f translation{0, 0, 0};
};

struct FingerTunables {
  float index_gain = 1.0f;
  float grasp_gain = 1.0f;
  float smoothing = 0.4f;
  float thumb_extend = -0.82f;
  float thumb_release = -0.55f;
};

// Whether a file appeared, vanished or got a new modification time since
// the last look (the first look always counts as a change).
class FileChangeWatch {
 public:
  // exists tells whether the file is there now.
  bool Changed(const std::string& path, bool* exists);

 private:
  bool looked_ = false;
  bool existed_ = false;
  std::time_t mtime_ = 0;
};

// The rotation Rz * Ry * Rx of the given angles in degrees, normalised.
XrQuaternionf GripRotationFromDegrees(float rx, float ry, float rz);

class GripCalibration {
 public:
  // Reads <logs dir>/hand_grip.txt.
  GripCalibration();
  explicit GripCalibration(std::string path);
  // hand 0 left, 1 right.
  GripOffset ForHand(int hand);

 private:
  void RefreshLocked();
  std::mutex mutex_;
  std::string path_;
  FileChangeWatch watch_;
  GripOffset offsets_[2];
};

class FingerCalibration {
 public:
  // Reads <logs dir>/hand_fingers.txt.
  FingerCalibration();
  explicit FingerCalibration(std::string path);
  FingerTunables Get();

 private:
  void RefreshLocked();
  std::mutex mutex_;
  std::string path_;
  FileChangeWatch watch_;
  FingerTunables tunables_;
};

}  // namespace tavrel
