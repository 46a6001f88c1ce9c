// A placeholder pane for features that are on the way.
#pragma once

#include <QWidget>

class QLabel;

class ComingSoonPane : public QWidget {
  Q_OBJECT

 public:
  explicit ComingSoonPane(const QString& text, QWidget* parent = nullptr);
  QString text() const;

 private:
  QLabel* label_;
};
