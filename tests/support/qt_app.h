#pragma once
// One QApplication for the whole test program, on the offscreen platform
// unless the environment names another, in a home of the program's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace morvane::testing {

// HOME and the XDG folders in a folder the test program makes before Qt
// starts (GStreamer keeps its registry under the cache folder, Qt its
// settings under the config folder) and removes at its exit; a forked
// child leaves it alone.
class PrivateHome {
 public:
  PrivateHome() : owner_(getpid()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    path_ = pattern;
    setenv("HOME", path_.c_str(), 1);
    setenv("XDG_CACHE_HOME", (path_ / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (path_ / ".local/share").c_str(), 1);
  }
  ~PrivateHome() {
    if (path_.empty() || getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  pid_t owner_;
  std::filesystem::path path_;
};

inline QApplication& App() {
  static PrivateHome home;
  static int argc = 1;
  static char name[] = "morvane-test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Never destroyed: Qt's own statics go first at exit.
  static QApplication* app = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return *app;
}

// Made before the first test, so that tests which only build widgets need
// not ask for it.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { App(); }
};
inline ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Runs the event loop until `done` holds or `ms` have passed; whether it held.
inline bool SpinUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

inline void Spin(int ms) { SpinUntil([] { return false; }, ms); }

// Runs `step` from inside the next modal loop, once it shows a window.
inline void WhenModal(std::function<void(QWidget* modal)> step) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, step] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    step(modal);
  });
  poll->start(10);
}

// While it lives, a box that comes is noted and closed by its first
// button, for tests that expect none.
struct BoxesClosed {
  std::vector<std::string> texts;
  QTimer poll;
  BoxesClosed() {
    QObject::connect(&poll, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box->buttons().empty()) return;
      texts.push_back(box->text().toStdString());
      box->buttons()[0]->click();
    });
    poll.start(20);
  }
};

}  // namespace morvane::testing
