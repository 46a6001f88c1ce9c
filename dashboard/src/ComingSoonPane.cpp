/*
 * Shows one grey, wrapped message centred between two stretches; text() reads it back from the
 * label.
 */
#include "ComingSoonPane.h"

#include <QLabel>
#include <QVBoxLayout>

ComingSoonPane::ComingSoonPane(const QString& text, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(text, this);
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  label_->setStyleSheet(QStringLiteral("color: #6e6e73; font-size: 14px;"));
  layout->addStretch(1);
  layout->addWidget(label_);
  layout->addStretch(1);
}

QString ComingSoonPane::text() const { return label_->text(); }
