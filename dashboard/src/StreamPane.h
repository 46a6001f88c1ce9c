// Link, video, depth and audio settings.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class FormSection;
class KestConfig;
class RuntimeController;
class ValueSlider;

// A settings pane whose controls mirror one KestConfig; the accessors expose those controls so
// callers can drive or inspect them directly.
class StreamPane : public QWidget {
  Q_OBJECT

 public:
  // controller, when given, tells the pane why a running application's
  // stream could not start.
  explicit StreamPane(KestConfig* config, RuntimeController* controller = nullptr, QWidget* parent = nullptr);

  // Each accessor returns a live widget that is a Qt child of the pane, so callers must not delete
  // it.
  QComboBox* connectionPicker() const { return connection_; }
  QLabel* loadLabel() const { return loadText_; }
  QLabel* loadWarningIcon() const { return loadIcon_; }
  ValueSlider* bitrateSlider() const { return bitrate_; }
  ValueSlider* renderScaleSlider() const { return renderScale_; }
  ValueSlider* brightnessSlider() const { return brightness_; }
  QComboBox* frameRatePicker() const { return frameRate_; }
  QComboBox* foveationPicker() const { return foveation_; }
  QComboBox* pictureRefreshPicker() const { return pictureRefresh_; }
  QCheckBox* depthToggle() const { return depth_; }
  QComboBox* depthResolutionPicker() const { return depthRes_; }
  QLabel* depthCostLabel() const { return depthCost_; }
  QCheckBox* audioToggle() const { return audio_; }
  QComboBox* encoderPicker() const { return encoder_; }
  // The encoder the running application's stream opened.
  QLabel* encoderInUseLabel() const { return encoderInUse_; }
  // Shown only while the running application's stream could not start.
  QLabel* streamProblemLabel() const { return problem_; }
  FormSection* linkSection() const { return link_; }

  // Static, so the footer text for a profile can be computed without a pane.
  static QString linkFooter(const QString& linkProfile);

 private:
  // Rewrites every control from the config; it is connected to KestConfig::changed.
  void refresh();
  void showStreamProblem();
  void showEncoderInUse();
  // Runs change, then saves the config.
  void editAndSave(const std::function<void()>& change);

  KestConfig* config_;
  // May be null; every use checks it first.
  RuntimeController* controller_;
  QLabel* problem_;
  // Kept so refresh can replace the Link footer when the profile changes.
  FormSection* link_;
  QComboBox* connection_;
  // Stays hidden unless the estimated load exceeds the link's capacity.
  QLabel* loadIcon_;
  QLabel* loadText_;
  ValueSlider* bitrate_;
  ValueSlider* renderScale_;
  QComboBox* frameRate_;
  QComboBox* foveation_;
  QComboBox* pictureRefresh_;
  ValueSlider* brightness_;
  QCheckBox* depth_;
  QComboBox* depthRes_;
  QLabel* depthCost_;
  QCheckBox* audio_;
  QComboBox* encoder_;
  QLabel* encoderInUse_;
};
