// The values the dashboard edits, with the defaults the stream was tuned on.
#pragma once

#include <QString>

struct KestSettings {
  double bitrateMbps = 100;
  double renderScale = 0.75;
  QString fpsMode = QStringLiteral("auto");   // "auto", "45", "probe90"
  QString fovea = QStringLiteral("off");      // "off", "weak", "medium"
  QString pictureRefresh = QStringLiteral("intra");  // "intra" (a refresh wave), "keyframe"
  double planeM = 2.5;
  bool streamDepth = true;
  int depthRes = 128;
  bool audioEnabled = true;
  double brightness = 1.2;
  QString linkProfile = QStringLiteral("wireless");  // "wireless", "wired"
  double ratePeak = 1.5;
  bool dequeueFifo = false;
  bool posTimewarp = false;
  int inputMode = 0;  // 0 controllers, 1 hand tracking, 2 (not yet offered)
  QString ctrlProfile = QStringLiteral("balanced");  // "smooth", "balanced", "responsive"
  double ctrlDownstreamMs = 100;
  double ctrlSmoothing = 0.25;
  bool ctrlPredictRot = true;
  // KEST_ENCODER: "auto", "x265", "vaapi", "nvenc", "libavcodec-x265".
  QString encoder = QStringLiteral("auto");
};

struct ControllerPreset {
  double downstreamMs;
  double smoothing;
  bool predictRot;
  static ControllerPreset forProfile(const QString& profile);
};
