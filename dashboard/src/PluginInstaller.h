// Runs the Brisvale plug-in's installer script on an Unreal project and
// collects its combined output.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class PluginInstaller : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kScriptRelative = "/Tools/install-kest-plugin.sh";

  explicit PluginInstaller(QObject* parent = nullptr);

  // First existing of: resources beside the program
  // (UEPlugin/Tools/install-kest-plugin.sh), the remembered host repository,
  // ~/Projects/KESTUeHost. Empty when none exists.
  static QString findScript(const QString& resourcesDir, const QString& rememberedRepo, const QString& home);

  bool running() const { return process_ != nullptr; }
  // Starts "/bin/bash <script> <project>"; finished() follows.
  void run(const QString& script, const QString& project);

 signals:
  void finished(const QString& output, bool succeeded);

 private:
  QProcess* process_ = nullptr;
};
