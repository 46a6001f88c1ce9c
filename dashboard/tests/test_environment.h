// Shared by the dashboard's tests: a QApplication on the offscreen platform
// and HOME / XDG folders in a fresh temporary folder for the whole program.
#pragma once

#include <QByteArray>
#include <QString>

namespace kesttest {

// The temporary folder that HOME points at.
QString root();
void writeFile(const QString& path, const QByteArray& contents);
QByteArray readFile(const QString& path);
bool exists(const QString& path);
// Removes and recreates the XDG folders (a clean slate between tests).
void resetFolders();

}  // namespace kesttest
