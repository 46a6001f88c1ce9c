/*
 * Wraps a QSlider whose integer positions count steps up from the minimum, so position p stands
 * for minimum + p * step. The bound double is kept in shown_, apart from the knob, so the label
 * can show a value the knob cannot reach. User moves go through the valueChanged lambda, which
 * updates shown_, relabels and emits. setRange and setValue block the slider's signals, so changes
 * made in code never emit.
 */
#include "ValueSlider.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

ValueSlider::ValueSlider(double minimum, double maximum, double step, Formatter formatter, int labelWidth,
                         QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), step_(step), formatter_(std::move(formatter)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Horizontal, this);
  label_ = new QLabel(this);
  label_->setFixedWidth(labelWidth);
  label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  label_->setStyleSheet(QStringLiteral("color: #6e6e73;"));
  layout->addWidget(slider_, 1);
  layout->addWidget(label_);
  // setRange reads value(), which is shown_, so it must be set first; starting at the minimum puts
  // the knob at position 0.
  shown_ = minimum;
  setRange(minimum, maximum);
  connect(slider_, &QSlider::valueChanged, this, [this] {
    // For example, minimum 0.5, step 0.1 and position 3 give 0.8.
    shown_ = minimum_ + slider_->value() * step_;
    refreshLabel();
    emit valueChanged(value());
  });
}

void ValueSlider::setRange(double minimum, double maximum) {
  // The bound value is kept across the range change and placed again on the new step grid.
  const double current = value();
  minimum_ = minimum;
  maximum_ = maximum;
  const QSignalBlocker block(slider_);
  // Range 0..2 with step 0.25 gives 8 steps; lround turns a quotient such as 7.9999 into 8.
  slider_->setRange(0, int(std::lround((maximum - minimum) / step_)));
  setValue(current);
}

void ValueSlider::setValue(double value) {
  shown_ = value;
  const QSignalBlocker block(slider_);
  // QSlider clamps out-of-range positions: value 3 on 0..2 by 0.25 asks for 12 and the knob stops
  // at 8, while the label still formats 3.
  slider_->setValue(int(std::lround((value - minimum_) / step_)));
  refreshLabel();
}

double ValueSlider::value() const { return shown_; }
QString ValueSlider::valueText() const { return label_->text(); }
void ValueSlider::refreshLabel() { label_->setText(formatter_(value())); }
