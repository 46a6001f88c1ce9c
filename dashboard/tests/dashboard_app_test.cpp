// The dashboard on a desktop without a system tray (the offscreen platform
// has none): closing the window quits the program, and a second launch
// shows the first one's window instead of starting another dashboard.
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "DashboardWindow.h"
#include "KestDashboardApp.h"
#include "SingleInstance.h"
#include "test_environment.h"

namespace {

TEST(SingleInstance, SecondLaunchAsksTheFirstToShowItself) {
  const QString name = SingleInstance::defaultName() + QStringLiteral("-test");
  SingleInstance first(name);
  ASSERT_TRUE(first.claim());
  QSignalSpy shown(&first, &SingleInstance::activationRequested);
  SingleInstance second(name);
  EXPECT_FALSE(second.claim()) << "the first dashboard answers";
  EXPECT_TRUE(shown.wait(3000));
  EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, StaleSocketOfACrashedDashboardIsTakenOver) {
  const QString name = SingleInstance::defaultName() + QStringLiteral("-stale");
  // What a crashed dashboard leaves: a socket file nobody listens on.
  const QByteArray path = (QDir::tempPath() + QLatin1Char('/') + name).toUtf8();
  ::unlink(path.constData());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  SingleInstance next(name);
  EXPECT_TRUE(next.claim());
  QSignalSpy shown(&next, &SingleInstance::activationRequested);
  SingleInstance later(name);
  EXPECT_FALSE(later.claim()) << "the new dashboard listens in the stale one's place";
  EXPECT_TRUE(shown.wait(3000));
}

TEST(DashboardWithoutTray, ClosingTheWindowQuits) {
  KestDashboardApp dashboard;
  EXPECT_TRUE(QApplication::quitOnLastWindowClosed()) << "the offscreen platform has no tray";
  dashboard.openDashboard();
  QTimer::singleShot(0, &dashboard.window(), [&] { dashboard.window().close(); });
  // Only a dashboard that did not quit reaches this.
  QTimer::singleShot(5000, [] { QApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace
