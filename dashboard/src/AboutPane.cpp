/*
 * Builds a static about pane: a fixed-width column holding the logo, the product name in a larger
 * demi-bold face, a one-line tagline and a wrapped grey pitch, all centred.
 */
#include "AboutPane.h"

#include <QLabel>
#include <QVBoxLayout>

#include "BrandLogo.h"

AboutPane::AboutPane(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  auto* column = new QWidget(this);
  column->setFixedWidth(380);  // at most 380 wide, and no narrower
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(8);
  auto* logo = new QLabel(column);
  // The logo is requested at 96 pixels; BrandLogo falls back to a symbol when no image file is
  // found.
  logo->setPixmap(BrandLogo::pixmap(96));
  logo->setAlignment(Qt::AlignCenter);
  auto* name = new QLabel(QStringLiteral("Quorvane"), column);
  QFont nameFont = name->font();
  nameFont.setPixelSize(24);
  nameFont.setWeight(QFont::DemiBold);
  name->setFont(nameFont);
  name->setAlignment(Qt::AlignCenter);
  auto* line = new QLabel(QStringLiteral("Software for macOS and Apple Vision Pro"), column);
  line->setAlignment(Qt::AlignCenter);
  auto* pitch = new QLabel(
      QStringLiteral("PC-grade VR streaming: any OpenXR app on the Mac, presented natively on Vision Pro."), column);
  pitch->setAlignment(Qt::AlignCenter);
  pitch->setWordWrap(true);
  pitch->setStyleSheet(QStringLiteral("color: #6e6e73;"));
  layout->addWidget(logo);
  layout->addWidget(name);
  layout->addWidget(line);
  layout->addWidget(pitch);
  // Equal stretches above and below keep the column vertically centred however tall the pane is,
  // and AlignHCenter centres it horizontally.
  outer->addStretch(1);
  outer->addWidget(column, 0, Qt::AlignHCenter);
  outer->addStretch(1);
}
