#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include "SidebarItem.h"
#include "test_environment.h"

namespace {

// Runs the built dashboard with --render-panes and checks it writes a PNG for each sidebar key
// plus the splash. Each file's path must be printed, and the image must load at a minimum size of
// 720x480, or 460x460 for the splash. Sampling every third pixel must find more than 20 distinct
// colours.
TEST(RenderPanes, WritesAPictureOfEveryPane) {
  const QString out = kesttest::root() + "/render-out";
  QDir(out).removeRecursively();
  QProcess program;
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(KEST_DASHBOARD_EXE, {"--render-panes", out});
  // A 60 s limit; the merged output is printed if the exit code is not 0.
  ASSERT_TRUE(program.waitForFinished(60000));
  const QString printed = QString::fromUtf8(program.readAll());
  ASSERT_EQ(program.exitCode(), 0) << printed.toStdString();

  QStringList expected;
  for (const SidebarItemInfo& info : sidebarItems()) expected << info.key;
  expected << "splash";
  for (const QString& name : expected) {
    const QString file = out + "/" + name + ".png";
    EXPECT_TRUE(printed.contains(file)) << name.toStdString();
    QImage image(file);
    ASSERT_FALSE(image.isNull()) << file.toStdString();
    EXPECT_GE(image.width(), name == "splash" ? 460 : 720);
    EXPECT_GE(image.height(), name == "splash" ? 460 : 480);
    // A drawn pane has text and controls: many distinct colours, not a blank fill.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 20) << name.toStdString();
  }
}

}  // namespace
