// Installs the Brisvale engine plug-in into an Unreal project by running the
// plug-in's own installer script, and shows what the script printed.
#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class PluginInstaller;

class PluginPane : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kHostRepoKey = "kestHostRepo";

  explicit PluginPane(QWidget* parent = nullptr);

  bool running() const { return running_; }
  const QString& output() const { return output_; }
  std::optional<bool> succeeded() const { return succeeded_; }
  QPushButton* chooseButton() const { return choose_; }
  QLabel* resultLabel() const { return resultText_; }
  QPlainTextEdit* outputView() const { return outputView_; }

  // The whole flow behind "Choose project…", with its open panels.
  void install();
  // Runs the script on the project (what install() does after the panels).
  void runInstaller(const QString& script, const QString& project);
  // Reports a host folder without the script.
  void reportMissingScript(const QString& folder);

 signals:
  void finished();

 private:
  void refresh();

  PluginInstaller* installer_;
  bool running_ = false;
  QString output_;
  std::optional<bool> succeeded_;
  QPushButton* choose_;
  QLabel* resultIcon_;
  QLabel* resultText_;
  QPlainTextEdit* outputView_;
};
