/*
 * The pane runs the plug-in installer on a chosen project file and shows the outcome and the
 * script's output. install finds the script, first asking for the host folder when none is found
 * and remembering it. It then asks for the project and hands both to runInstaller, which starts
 * the installer. The installer's finished signal stores the output and the result and re-emits
 * finished. refresh redraws the widgets from running_, succeeded_ and output_, so every change of
 * those three ends with a call to it.
 */
#include "PluginPane.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "FormSection.h"
#include "PluginInstaller.h"
#include "SymbolIcon.h"

PluginPane::PluginPane(QWidget* parent) : QWidget(parent), installer_(new PluginInstaller(this)) {
  auto* layout = new QVBoxLayout(this);
  auto* section = new FormSection(QString(), this);
  auto* row = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  auto* title = new QLabel(QStringLiteral("Install the Brisvale plugin"), row);
  auto* caption = new QLabel(QStringLiteral(
      "Pick a .uproject — the plugin is copied in, the project file and configs are patched. Open the project "
      "afterwards; Unreal compiles the plugin on first launch."), row);
  caption->setWordWrap(true);
  caption->setStyleSheet(QStringLiteral("color: #6e6e73;"));
  texts->addWidget(title);
  texts->addWidget(caption);
  rowLayout->addLayout(texts, 1);
  choose_ = new QPushButton(QStringLiteral("Choose project…"), row);
  rowLayout->addWidget(choose_, 0, Qt::AlignVCenter);
  section->addRow(row);
  layout->addWidget(section);

  auto* result = new QHBoxLayout;
  resultIcon_ = new QLabel(this);
  resultText_ = new QLabel(this);
  result->addWidget(resultIcon_);
  result->addWidget(resultText_);
  result->addStretch(1);
  layout->addLayout(result);

  outputView_ = new QPlainTextEdit(this);
  outputView_->setReadOnly(true);
  outputView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  outputView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(outputView_, 1);
  layout->addStretch(0);

  connect(choose_, &QPushButton::clicked, this, &PluginPane::install);
  // The output and the result are stored before refresh so that it draws them, and the pane's own
  // finished is emitted after the widgets are up to date.
  connect(installer_, &PluginInstaller::finished, this, [this](const QString& output, bool ok) {
    output_ = output;
    succeeded_ = ok;
    running_ = false;
    refresh();
    emit finished();
  });
  // At start there is no result and no output, so the icon, the result text and the output view
  // are all hidden.
  refresh();
}

void PluginPane::install() {
  // The remembered host folder is kept in these settings across runs and is the second place
  // findScript looks.
  QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("KestDashboard"));
  const QString resources = QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
  QString script = PluginInstaller::findScript(resources, settings.value(kHostRepoKey).toString(), QDir::homePath());
  if (script.isEmpty()) {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("KESTUeHost folder not found — locate it (contains Tools/install-kest-plugin.sh)"));
    // Cancelling the folder dialog leaves the pane as it was.
    if (folder.isEmpty()) return;
    // The folder is stored before the script check, so the next install tries it again.
    settings.setValue(kHostRepoKey, folder);
    script = folder + PluginInstaller::kScriptRelative;
    if (!QFileInfo(script).isFile()) {
      reportMissingScript(folder);
      return;
    }
  }
  const QString project = QFileDialog::getOpenFileName(
      this, QStringLiteral("Choose the .uproject to install Brisvale into"), QString(),
      QStringLiteral("Unreal projects (*.uproject)"));
  // Cancelling the project dialog also leaves the pane as it was.
  if (project.isEmpty()) return;
  runInstaller(script, project);
}

// Shows a failure with a message in the output view without starting any process; running_ is left
// alone.
void PluginPane::reportMissingScript(const QString& folder) {
  output_ = QStringLiteral("Tools/install-kest-plugin.sh not found in ") + folder;
  succeeded_ = false;
  refresh();
}

void PluginPane::runInstaller(const QString& script, const QString& project) {
  // The old output and result are cleared and refresh runs before the process starts, so the
  // button is disabled and the previous result is hidden for the length of the run.
  running_ = true;
  output_.clear();
  succeeded_.reset();
  refresh();
  installer_->run(script, project);
}

void PluginPane::refresh() {
  // Disabling the button during a run keeps a second install from being started from here.
  choose_->setEnabled(!running_);
  // The icon and text change only when there is a result. Without one they are hidden just below,
  // so a stale pixmap never shows.
  if (succeeded_.has_value()) {
    const bool ok = *succeeded_;
    const QColor color = ok ? QColor(0x34, 0xc7, 0x59) : QColor(0xff, 0x3b, 0x30);
    resultIcon_->setPixmap(SymbolIcon::pixmap(ok ? "checkmark.circle.fill" : "xmark.circle.fill", 16, color));
    resultText_->setText(ok ? QStringLiteral("Installed") : QStringLiteral("Failed"));
    resultText_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  }
  resultIcon_->setVisible(succeeded_.has_value());
  resultText_->setVisible(succeeded_.has_value());
  outputView_->setPlainText(output_);
  // The output view shows only when there is text in it.
  outputView_->setVisible(!output_.isEmpty());
}
