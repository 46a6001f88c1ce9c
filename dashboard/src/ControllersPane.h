// Input source and controller tuning.
#pragma once

#include <QWidget>

// Forward declarations are enough here because the header only holds pointers to these types.
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class FormSection;
class KestConfig;
class SegmentedPicker;
class ValueSlider;

class ControllersPane : public QWidget {
  Q_OBJECT

 public:
  explicit ControllersPane(KestConfig* config, QWidget* parent = nullptr);

  // These accessors hand out the pane's child widgets, which the pane creates and parents to
  // itself.
  QComboBox* inputPicker() const { return input_; }
  SegmentedPicker* trackingPicker() const { return tracking_; }
  ValueSlider* predictionSlider() const { return prediction_; }
  ValueSlider* smoothingSlider() const { return smoothing_; }
  QCheckBox* predictRotationToggle() const { return predictRot_; }
  QLabel* horizonLabel() const { return horizon_; }
  QPushButton* advancedResetButton() const { return reset_; }
  FormSection* inputSection() const { return inputSection_; }
  FormSection* tuningSection() const { return tuning_; }
  FormSection* advancedSection() const { return advanced_; }

  // Static, so a profile's footer text is available without building a pane.
  static QString tuningFooter(const QString& profile);

 private:
  // Copies the stored settings into every control; it is connected to KestConfig::changed.
  void refresh();

  // Not owned: the pane reads and edits settings through it but never deletes it.
  KestConfig* config_;
  FormSection* inputSection_;
  QComboBox* input_;
  FormSection* tuning_;
  SegmentedPicker* tracking_;
  FormSection* advanced_;
  QPushButton* reset_;
  ValueSlider* prediction_;
  ValueSlider* smoothing_;
  QCheckBox* predictRot_;
  QLabel* horizon_;
};
