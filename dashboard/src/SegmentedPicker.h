// A row of mutually exclusive buttons: the segmented picker of the panes.
#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;

class SegmentedPicker : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedPicker(const QStringList& labels, QWidget* parent = nullptr);

  int currentIndex() const;
  void setCurrentIndex(int index);  // no signal
  QString currentText() const;
  // Acts as a user click on the segment.
  void choose(int index);

 signals:
  void activated(int index);

 private:
  QButtonGroup* group_;
  QStringList labels_;
};
