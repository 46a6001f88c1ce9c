// One section of a grouped form: a header (title plus optional accessory),
// labelled rows in a rounded box, and a footer note under the box.
#pragma once

#include <QFrame>
#include <QString>

class QFormLayout;
class QLabel;
class QHBoxLayout;

class FormSection : public QWidget {
  Q_OBJECT

 public:
  explicit FormSection(const QString& title, QWidget* parent = nullptr);

  void addRow(const QString& label, QWidget* field);
  void addRow(QWidget* wide);
  void addHeaderAccessory(QWidget* widget);
  void setFooter(const QString& text);
  QString footer() const;
  QString title() const;
  // Enables or disables the rows (the header stays usable).
  void setRowsEnabled(bool enabled);

 private:
  QLabel* title_;
  QHBoxLayout* header_;
  QFrame* box_;
  QFormLayout* form_;
  QLabel* footer_;
};
