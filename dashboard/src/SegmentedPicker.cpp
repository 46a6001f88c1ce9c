/*
 * Builds one checkable button per label in an exclusive QButtonGroup whose ids are the label
 * indices, and forwards user clicks as activated(index). setCurrentIndex() changes the shown
 * choice silently, while choose() goes through a real click and so emits.
 */
#include "SegmentedPicker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

SegmentedPicker::SegmentedPicker(const QStringList& labels, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), labels_(labels) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < labels.size(); ++i) {
    auto* button = new QPushButton(labels[i], this);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::TabFocus);
    // The id equals the label's index, which currentIndex(), currentText() and choose() rely on.
    group_->addButton(button, i);
    layout->addWidget(button);
  }
  group_->setExclusive(true);
  connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::activated);
}

int SegmentedPicker::currentIndex() const { return group_->checkedId(); }

void SegmentedPicker::setCurrentIndex(int index) {
  // Blocking the group's signals keeps a programmatic change from emitting idClicked, and so
  // activated().
  const QSignalBlocker block(group_);
  if (QAbstractButton* button = group_->button(index)) {
    button->setChecked(true);
    return;
  }
  // An unknown value shows no segment chosen.
  group_->setExclusive(false);
  for (QAbstractButton* button : group_->buttons()) button->setChecked(false);
  group_->setExclusive(true);
}

QString SegmentedPicker::currentText() const {
  const int index = currentIndex();
  // Nothing checked gives -1 and so an empty string.
  return index >= 0 && index < labels_.size() ? labels_[index] : QString();
}

void SegmentedPicker::choose(int index) {
  if (QAbstractButton* button = group_->button(index)) button->click();
}
