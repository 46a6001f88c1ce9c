/*
 * Sets up one global test environment that, before any test, makes a temporary folder, points HOME
 * and the XDG folders into it, and creates the QApplication. It uses the offscreen platform unless
 * one is already set. TearDown destroys the application before the folder. The kesttest helpers
 * read and write files under that root.
 */
#include "test_environment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kest-test-XXXXXX"));
    ASSERT_TRUE(dir_->isValid());
    root_ = dir_->path();
    // These are set before the QApplication exists, so Qt resolves home, config, state and runtime
    // folders inside the temporary folder.
    setenv("HOME", root_.toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").toUtf8().constData(), 1);
    setenv("XDG_STATE_HOME", (root_ + "/state").toUtf8().constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").toUtf8().constData(), 1);
    unsetenv("KEST_RUNTIME_JSON");
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kesttest::resetFolders();
    QDir().mkpath(root_ + "/run");
    // Qt expects XDG_RUNTIME_DIR to be accessible only by its owner.
    QFile::setPermissions(root_ + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // These are static because QApplication keeps references to argc and argv for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "kest-test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("KestDashboard"));
  }
  void TearDown() override {
    // The application goes first; the QTemporaryDir destructor then removes the folder and
    // everything in it.
    app_.reset();
    dir_.reset();
  }
  static QString root_;

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QApplication> app_;
};

QString QtEnvironment::root_;

// Registered during static initialisation so it exists before the tests run; gtest takes ownership
// of the object.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

namespace kesttest {

QString root() { return QtEnvironment::root_; }

void writeFile(const QString& path, const QByteArray& contents) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // ASSERT in a void helper only returns from the helper; the calling test goes on, but the
  // failure is recorded.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(contents);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  // A missing or unreadable file gives an empty array, the same as an empty file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool exists(const QString& path) {
  const QFileInfo info(path);
  // A dangling symlink counts as present, because exists() follows links.
  return info.exists() || info.isSymLink();
}

void resetFolders() {
  // Only config and state are reset; run keeps its owner-only permissions.
  for (const char* leaf : {"/config", "/state"}) {
    QDir(root() + leaf).removeRecursively();
    QDir().mkpath(root() + leaf);
  }
}

}  // namespace kesttest
