/*
 * Tests ActiveRuntimeFile in a scratch folder that is reset before each test. path_ is the active
 * runtime file, and ours_ is a runtime manifest written as "{}". The cases cover how owner()
 * classifies each kind of file, and whether pointAt swaps its own link in place. They also check
 * that a foreign file is kept aside and is never overwritten, and how empty paths and absent files
 * behave.
 */
#include "ActiveRuntimeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "test_environment.h"

namespace {

class ActiveRuntimeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the reset, a file left behind by an earlier test would change what owner() reports.
    kesttest::resetFolders();
    path_ = kesttest::root() + "/config/openxr/1/active_runtime.json";
    ours_ = kesttest::root() + "/quorvane/quorvane_runtime.json";
    kesttest::writeFile(ours_, "{}");
  }
  QString path_, ours_;
};

TEST_F(ActiveRuntimeFileTest, OwnerOfEachKindOfFile) {
  ActiveRuntimeFile file(path_);
  // Only an absent file gives None.
  EXPECT_EQ(file.owner(), ActiveRuntimeFile::Owner::None);
  struct Case { QByteArray text; ActiveRuntimeFile::Owner owner; };
  const Case cases[] = {
      {R"({"runtime": {"library_path": "/opt/Quorvane/lib/libquorvane_runtime.so"}})", ActiveRuntimeFile::Owner::Quorvane},
      {R"({"runtime": {"library_path": "/usr/lib/libopenxr_monado.so"}})", ActiveRuntimeFile::Owner::Other},
      {"garbage", ActiveRuntimeFile::Owner::Other},
      {"", ActiveRuntimeFile::Owner::Other},
  };
  for (const Case& c : cases) {
    kesttest::writeFile(path_, c.text);
    EXPECT_EQ(file.owner(), c.owner) << c.text.constData();
  }
  QFile::remove(path_);
  // A link whose target does not exist still reports Quorvane, so ownership of a link does not
  // depend on its target being readable.
  ASSERT_TRUE(QFile::link("/nowhere/quorvane.json", path_));  // dangling but ours
  EXPECT_EQ(file.owner(), ActiveRuntimeFile::Owner::Quorvane);
}

TEST_F(ActiveRuntimeFileTest, PointAtReplacesOurOwnLinkAtomically) {
  ActiveRuntimeFile file(path_);
  ASSERT_TRUE(file.pointAt(ours_));
  const QString second = kesttest::root() + "/quorvane/second/quorvane_runtime.json";
  ASSERT_TRUE(file.pointAt(second));
  EXPECT_EQ(QFileInfo(path_).symLinkTarget(), second);
  // Replacing our own link must not set anything aside.
  EXPECT_FALSE(kesttest::exists(file.keptAsidePath()));
  // The folder holds only the link afterwards, with no temporary or backup file left beside it.
  EXPECT_EQ(QDir(QFileInfo(path_).absolutePath()).entryList(QDir::Files | QDir::System | QDir::Hidden),
            QStringList{"active_runtime.json"});
}

TEST_F(ActiveRuntimeFileTest, ForeignFileIsNeverLost) {
  const QByteArray foreign = "{\"runtime\": {\"library_path\": \"/usr/lib/other.so\"}}";
  kesttest::writeFile(path_, foreign);
  ActiveRuntimeFile file(path_);
  QString aside;
  // The first foreign file is moved to keptAsidePath and that path is reported back.
  ASSERT_TRUE(file.pointAt(ours_, &aside));
  EXPECT_EQ(aside, file.keptAsidePath());
  // A second foreign file with the first still kept aside: refused, both kept.
  QFile::remove(path_);
  kesttest::writeFile(path_, "second foreign");
  EXPECT_FALSE(file.pointAt(ours_));
  EXPECT_EQ(kesttest::readFile(path_), "second foreign");
  EXPECT_EQ(kesttest::readFile(file.keptAsidePath()), foreign);
  // A foreign file is not ours, so it is left in place and false is returned.
  EXPECT_FALSE(file.removeIfOurs());
  EXPECT_EQ(kesttest::readFile(path_), "second foreign");
}

TEST_F(ActiveRuntimeFileTest, RemovingWhenNothingIsThere) {
  ActiveRuntimeFile file(path_);
  bool restored = true;
  // Nothing to remove counts as success, with nothing restored.
  EXPECT_TRUE(file.removeIfOurs(&restored));
  EXPECT_FALSE(restored);
  // An empty path refuses pointAt and reports no owner.
  EXPECT_FALSE(ActiveRuntimeFile(QString()).pointAt(ours_));
  EXPECT_EQ(ActiveRuntimeFile(QString()).owner(), ActiveRuntimeFile::Owner::None);
}

}  // namespace
