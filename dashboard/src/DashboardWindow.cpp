/*
 * Builds the main window and keeps it in step with the config and the runtime controller. The
 * constructor lays out a splitter: the sidebar list on the left, and on the right a header, a
 * stack of panes and a status bar. sidebarItems() fills both the list rows and the stack pages in
 * the same order, so row n and page n are the same item. Signals then tie the list to the stack
 * and title, Reset all and the activation button to their targets, and config and controller
 * changes back to refreshConfig and refreshStatus. Every pane is built once, up front, and kept in
 * panes_ for lookup by item.
 */
#include "DashboardWindow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "AboutPane.h"
#include "BrandLogo.h"
#include "ComingSoonPane.h"
#include "ControllersPane.h"
#include "KestConfig.h"
#include "LogsPane.h"
#include "PluginPane.h"
#include "RuntimeController.h"
#include "SmoothnessPane.h"
#include "StatusPresentation.h"
#include "StreamPane.h"
#include "SymbolIcon.h"

namespace {

// Wraps each pane so a tall form can scroll. widgetResizable lets the pane take the full viewport
// width instead of its size hint.
QWidget* scrollable(QWidget* pane) {
  auto* scroll = new QScrollArea;
  scroll->setWidget(pane);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  return scroll;
}

}  // namespace

DashboardWindow::DashboardWindow(KestConfig* config, RuntimeController* controller, QWidget* parent)
    : QWidget(parent), config_(config), controller_(controller) {
  setWindowTitle(QStringLiteral("Quorvane"));
  setObjectName(QStringLiteral("dashboard"));
  setMinimumSize(720, 480);
  resize(900, 640);

  auto* splitter = new QSplitter(this);
  splitter->setChildrenCollapsible(false);
  // buildSidebar sets sidebar_, so it must run before the connect calls below use it.
  QWidget* sidebar = buildSidebar();
  splitter->addWidget(sidebar);

  auto* detail = new QWidget(splitter);
  auto* detailLayout = new QVBoxLayout(detail);
  auto* header = new QHBoxLayout;
  title_ = new QLabel(detail);
  QFont titleFont = title_->font();
  titleFont.setPixelSize(22);
  titleFont.setBold(true);
  title_->setFont(titleFont);
  resetAll_ = new QPushButton(SymbolIcon::icon("arrow.counterclockwise"), QStringLiteral("Reset all"), detail);
  resetAll_->setToolTip(QStringLiteral(
      "Return every setting to the reference configuration the stream was tuned on. Applies live."));
  header->addWidget(title_);
  header->addStretch(1);
  header->addWidget(resetAll_);
  detailLayout->addLayout(header);

  stack_ = new QStackedWidget(detail);
  for (const SidebarItemInfo& info : sidebarItems()) {
    QWidget* pane = nullptr;
    switch (info.item) {
      case SidebarItem::Stream: pane = new StreamPane(config_, controller_); break;
      case SidebarItem::Smoothness: pane = new SmoothnessPane(config_); break;
      case SidebarItem::Controllers: pane = new ControllersPane(config_); break;
      case SidebarItem::Plugin: pane = new PluginPane; break;
      case SidebarItem::Lab: pane = new ComingSoonPane(QStringLiteral("Experimental features will live here.")); break;
      case SidebarItem::Logs: pane = new LogsPane; break;
      case SidebarItem::About: pane = new AboutPane; break;
    }
    // panes_ keeps the bare pane while the stack holds its scroll wrapper, so pane() returns the
    // pane itself rather than the QScrollArea.
    panes_.insert(info.item, pane);
    stack_->addWidget(scrollable(pane));
  }
  detailLayout->addWidget(stack_, 1);
  // buildStatusBar creates dot_, status_, activation_ and more_; the connect calls and
  // refreshStatus below depend on them existing.
  detailLayout->addWidget(buildStatusBar());
  splitter->addWidget(detail);
  splitter->setStretchFactor(1, 1);
  // Initial widths of 184 px for the sidebar and 716 px for the detail side add up to the 900 px
  // window width. Stretch factor 1 sends any extra width to the detail side.
  splitter->setSizes({184, 716});

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);

  // The row is also the stack index, because both were filled from sidebarItems() in the same
  // order. A row of -1 gives value()'s default-constructed entry and its title.
  connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
    stack_->setCurrentIndex(row);
    title_->setText(sidebarItems().value(row).title);
  });
  // Reset all goes straight to the config; the button's visibility then follows through changed
  // and refreshConfig.
  connect(resetAll_, &QPushButton::clicked, config_, &KestConfig::resetToDefaults);
  connect(config_, &KestConfig::changed, this, &DashboardWindow::refreshConfig);
  connect(controller_, &RuntimeController::changed, this, &DashboardWindow::refreshStatus);
  connect(activation_, &QPushButton::clicked, controller_, &RuntimeController::toggleActivation);
  // selectPane sets the row through the list, so the lambda above updates the stack and title. The
  // two refresh calls set the initial Reset all visibility and status bar, since no changed signal
  // has fired yet.
  selectPane(SidebarItem::Stream);
  refreshConfig();
  refreshStatus();
}

QWidget* DashboardWindow::buildSidebar() {
  auto* sidebar = new QWidget;
  // These bounds stop the splitter from squeezing or widening the sidebar past them, whatever
  // sizes are set above.
  sidebar->setMinimumWidth(170);
  sidebar->setMaximumWidth(220);
  auto* layout = new QVBoxLayout(sidebar);
  sidebar_ = new QListWidget(sidebar);
  sidebar_->setIconSize(QSize(18, 18));
  sidebar_->setFrameShape(QFrame::NoFrame);
  for (const SidebarItemInfo& info : sidebarItems()) {
    // Passing sidebar_ as parent appends the item, so the rows follow the order of sidebarItems().
    new QListWidgetItem(SymbolIcon::icon(info.symbol), info.title, sidebar_);
  }
  layout->addWidget(sidebar_, 1);
  auto* divider = new QFrame(sidebar);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);
  auto* brand = new QHBoxLayout;
  auto* logo = new QLabel(sidebar);
  logo->setPixmap(BrandLogo::pixmap(28));
  auto* names = new QVBoxLayout;
  auto* name = new QLabel(QStringLiteral("Quorvane"), sidebar);
  QFont nameFont = name->font();
  nameFont.setPixelSize(13);
  nameFont.setWeight(QFont::DemiBold);
  name->setFont(nameFont);
  auto* tagline = new QLabel(QStringLiteral("Vision Pro streaming"), sidebar);
  QFont taglineFont = tagline->font();
  taglineFont.setPixelSize(11);
  tagline->setFont(taglineFont);
  tagline->setStyleSheet(QStringLiteral("color: #6e6e73;"));
  names->addWidget(name);
  names->addWidget(tagline);
  brand->addWidget(logo);
  brand->addLayout(names, 1);
  layout->addLayout(brand);
  return sidebar;
}

QWidget* DashboardWindow::buildStatusBar() {
  auto* bar = new QWidget;
  auto* layout = new QHBoxLayout(bar);
  dot_ = new QLabel(bar);
  // An 8 × 8 label with the 4 px radius set in refreshStatus is drawn as a circle.
  dot_->setFixedSize(8, 8);
  status_ = new QLabel(bar);
  activation_ = new QPushButton(bar);
  QFont buttonFont = activation_->font();
  buttonFont.setPixelSize(13);
  buttonFont.setWeight(QFont::Medium);
  activation_->setFont(buttonFont);
  more_ = new QToolButton(bar);
  more_->setIcon(SymbolIcon::icon("ellipsis"));
  more_->setFixedSize(34, 34);
  more_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(more_);
  // The action is tied to the window's lifetime, and the window is passed to launchVRApp.
  menu->addAction(QStringLiteral("Launch VR app…"), this, [this] { controller_->launchVRApp(this); });
  more_->setMenu(menu);
  layout->addWidget(dot_);
  layout->addWidget(status_);
  layout->addStretch(1);
  layout->addWidget(activation_);
  layout->addWidget(more_);
  return bar;
}

void DashboardWindow::selectPane(SidebarItem item) {
  // Linear search over the items. An item not in the list leaves the selection unchanged; if an
  // item appeared twice, the last matching row would win.
  for (int row = 0; row < sidebarItems().size(); ++row) {
    if (sidebarItems()[row].item == item) sidebar_->setCurrentRow(row);
  }
}

SidebarItem DashboardWindow::selectedPane() const {
  // With no current row (-1), value() returns a default-constructed entry and so its item.
  return sidebarItems().value(sidebar_->currentRow()).item;
}

// Reset all is shown only while some setting differs from its default.
void DashboardWindow::refreshConfig() { resetAll_->setVisible(config_->differsFromDefaults()); }

void DashboardWindow::refreshStatus() {
  const bool active = controller_->runtimeActive();
  status_->setText(StatusPresentation::text(active, controller_->appName(), controller_->streaming()));
  // The dot's colour depends only on whether the runtime is active and streaming; the label text
  // also uses the application name.
  const QColor color = StatusPresentation::color(StatusPresentation::dot(active, controller_->streaming()));
  dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color.name()));
  activation_->setText(StatusPresentation::activationButtonText(active));
}
