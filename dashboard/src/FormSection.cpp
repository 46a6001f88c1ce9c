/*
 * Builds one titled form section: a header row, a framed QFormLayout box for the fields, and a
 * footer label that stays hidden until text is set. Rows go into the box's form, so setRowsEnabled
 * disables only the rows and leaves the header and its accessories usable.
 */
#include "FormSection.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

FormSection::FormSection(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->setSpacing(4);

  header_ = new QHBoxLayout;
  title_ = new QLabel(title, this);
  title_->setObjectName(QStringLiteral("sectionTitle"));
  title_->setStyleSheet(QStringLiteral("color: #6e6e73; font-weight: 600;"));
  header_->addWidget(title_);
  header_->addStretch(1);
  layout->addLayout(header_);

  box_ = new QFrame(this);
  box_->setObjectName(QStringLiteral("sectionBox"));
  box_->setStyleSheet(QStringLiteral(
      "QFrame#sectionBox { background: palette(base); border: 1px solid palette(midlight); border-radius: 8px; }"));
  form_ = new QFormLayout(box_);
  form_->setContentsMargins(12, 8, 12, 8);
  form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout->addWidget(box_);

  footer_ = new QLabel(this);
  footer_->setObjectName(QStringLiteral("sectionFooter"));
  footer_->setWordWrap(true);
  // Plain text, so a footer string is never read as rich-text markup.
  footer_->setTextFormat(Qt::PlainText);
  footer_->setStyleSheet(QStringLiteral("color: #6e6e73; font-size: 11px;"));
  footer_->hide();
  layout->addWidget(footer_);
}

void FormSection::addRow(const QString& label, QWidget* field) { form_->addRow(label, field); }
void FormSection::addRow(QWidget* wide) { form_->addRow(wide); }
// Index 1 places each accessory after the title and before the stretch. A later accessory
// therefore appears to the left of earlier ones.
void FormSection::addHeaderAccessory(QWidget* widget) { header_->insertWidget(1, widget); }

void FormSection::setFooter(const QString& text) {
  footer_->setText(text);
  // An empty footer hides the label, so it takes no space under the box.
  footer_->setVisible(!text.isEmpty());
}

QString FormSection::footer() const { return footer_->text(); }
QString FormSection::title() const { return title_->text(); }
void FormSection::setRowsEnabled(bool enabled) { box_->setEnabled(enabled); }
