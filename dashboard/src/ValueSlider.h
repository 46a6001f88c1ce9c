// A slider over a range of doubles in fixed steps, with its value shown in a
// right-aligned, fixed-width label beside it.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

class ValueSlider : public QWidget {
  Q_OBJECT

 public:
  using Formatter = std::function<QString(double)>;

  ValueSlider(double minimum, double maximum, double step, Formatter formatter, int labelWidth = 70,
              QWidget* parent = nullptr);

  void setRange(double minimum, double maximum);
  // Shows the value without emitting valueChanged; the knob snaps to the
  // range and step, the label shows the value itself.
  void setValue(double value);
  double value() const;
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  QString valueText() const;
  QSlider* slider() const { return slider_; }

 signals:
  void valueChanged(double value);  // user moves only

 private:
  void refreshLabel();

  double minimum_;
  double maximum_;
  double step_;
  double shown_ = 0;  // the bound value, which may lie outside the range
  Formatter formatter_;
  QSlider* slider_;
  QLabel* label_;
};
