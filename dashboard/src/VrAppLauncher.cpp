/*
 * Turns a path into a program, its arguments and a working folder, then starts it detached. The
 * child gets the dashboard's own environment with XR_RUNTIME_JSON set to the given manifest. A
 * .desktop file is scanned for the Exec and Path keys of its [Desktop Entry] group. Exec is split
 * like a shell command line and its field codes are dropped.
 */
#include "VrAppLauncher.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>

namespace {

// The Exec key of the [Desktop Entry] group, and its Path key.
bool readDesktopEntry(const QString& path, QString* exec, QString* workdir) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&file);
  bool inEntry = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    // Any group header changes the state, so keys in later groups, such as action groups, are not
    // read.
    if (line.startsWith(QLatin1Char('['))) {
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inEntry) continue;
    // A later Exec= or Path= in the same group overwrites an earlier one.
    if (line.startsWith(QLatin1String("Exec="))) *exec = line.mid(5);
    if (line.startsWith(QLatin1String("Path="))) *workdir = line.mid(5);
  }
  // Only Exec is required; an entry without Path leaves workdir empty.
  return !exec->isEmpty();
}

QStringList withoutFieldCodes(const QStringList& words) {
  QStringList out;
  for (QString word : words) {
    // Only whole two-character words are dropped, so "--file=%f" stays as it is apart from the %%
    // replacement.
    if (word.size() == 2 && word[0] == QLatin1Char('%')) continue;  // %f %U %i ...
    word.replace(QLatin1String("%%"), QLatin1String("%"));
    out << word;
  }
  return out;
}

}  // namespace

bool VrAppLauncher::commandFor(const QString& path, Command* command) {
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  if (info.suffix() == QLatin1String("desktop")) {
    QString exec, workdir;
    if (!readDesktopEntry(path, &exec, &workdir)) return false;
    // splitCommand honours quotes, so "\"my app\" %U" becomes the single word "my app".
    const QStringList words = withoutFieldCodes(QProcess::splitCommand(exec));
    if (words.isEmpty()) return false;
    command->program = words.first();
    command->arguments = words.mid(1);
    command->workingDirectory = workdir;
    return true;
  }
  // A file without a .desktop suffix must itself be executable.
  if (!info.isExecutable()) return false;
  command->program = info.absoluteFilePath();
  command->arguments.clear();
  // A plain executable runs from its own folder.
  command->workingDirectory = info.absolutePath();
  return true;
}

bool VrAppLauncher::launch(const QString& path, const QString& manifest, qint64* pid) {
  Command command;
  if (!commandFor(path, &command)) return false;
  QProcess process;
  process.setProgram(command.program);
  process.setArguments(command.arguments);
  // With an empty Path, QProcess starts the child in the dashboard's current folder.
  if (!command.workingDirectory.isEmpty()) process.setWorkingDirectory(command.workingDirectory);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XR_RUNTIME_JSON"), manifest);
  process.setProcessEnvironment(env);
  // The child outlives the dashboard; its pid is written only when pid is non-null.
  return process.startDetached(pid);
}
