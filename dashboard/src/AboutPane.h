// The logo, the product name and what it does.
#pragma once

#include <QWidget>

class AboutPane : public QWidget {
  Q_OBJECT

 public:
  explicit AboutPane(QWidget* parent = nullptr);
};
