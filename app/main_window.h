#pragma once
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "app/program.h"
#include "app/qt_menu.h"
#include "platform/shell.h"

namespace morvane {

class MeterBar;
class PictureView;

inline constexpr int kClientWidth = 360;
inline constexpr int kClientHeight = 140;

// The main window: a light gray frame, the menu bar from the table, and the
// three panes at fixed places in its client area. It runs the program's
// steps on its own events.
class MainWindow : public QMainWindow, public platform::Shell {
 public:
  explicit MainWindow(Program& p);
  ~MainWindow() override;

  QtMenu& menu() { return *menu_; }
  QWidget* client() const { return centralWidget(); }
  // Made after the window is shown, in this order.
  PictureView* CreatePictureView();
  MeterBar* CreateLevelMeter();
  PictureView* picture_view() const { return view_; }
  MeterBar* level_meter() const { return meter_; }
  bool destroyed() const { return destroyed_; }
  // A close that came while a modal dialog's loop ran: the close steps wait
  // until the loops have returned (Exec, or the start-up steps, run them).
  bool close_pending() const { return close_pending_; }

  // The message loop, until the window is destroyed; a close left pending
  // by a modal loop runs once every loop has returned. The exit code.
  int Exec();

  // Called after every step that may key or release the radio.
  std::function<void()> after_step;

  void SetTimer(int period_ms) override;
  void KillTimer() override;
  void MessageBox(const std::string& text, const std::string& caption) override;
  void WordedBox(const std::string& text, const std::string& words, const std::string& caption) override;
  void NoticeBox(const std::string& text, const std::string& caption) override;
  void EndNoticeBox(const std::string& text) override;
  void Note(const std::string& text) override;
  void DialogBox(int dialog_id) override;
  void DestroyMainWindow() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step(const std::function<void()>& step);

  Program& p_;
  std::unique_ptr<QtMenu> menu_;
  QTimer timer_;
  PictureView* view_ = nullptr;
  MeterBar* meter_ = nullptr;
  bool destroyed_ = false;
  bool close_pending_ = false;
  bool looping_ = false;  // inside Exec
  // The notices open now, by their text.
  std::map<std::string, QPointer<QMessageBox>> notices_;
};

}  // namespace morvane
