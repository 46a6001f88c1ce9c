// Reprojection and frame-pacing choices, applied live by the runtime.
#pragma once

#include <QWidget>

class FormSection;
class KestConfig;
class SegmentedPicker;
class ValueSlider;

// Edits KestConfig through a pointer it does not own and uses on every user action.
class SmoothnessPane : public QWidget {
  Q_OBJECT

 public:
  explicit SmoothnessPane(KestConfig* config, QWidget* parent = nullptr);

  // Expose the child controls so callers can inspect or drive them directly.
  SegmentedPicker* correctionPicker() const { return correction_; }
  ValueSlider* planeSlider() const { return plane_; }
  SegmentedPicker* pacingPicker() const { return pacing_; }
  FormSection* reprojectionSection() const { return reprojection_; }

 private:
  // Sets every control from the config; runs at construction and on each KestConfig::changed.
  void refresh();

  KestConfig* config_;
  FormSection* reprojection_;
  SegmentedPicker* correction_;
  ValueSlider* plane_;
  SegmentedPicker* pacing_;
};
