#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "app/command_set.h"
#include "app/dialog_proc.h"
#include "app/main_window_proc.h"
#include "app/meter_bar.h"
#include "app/picture_view.h"
#include "app/template_dialog.h"
#include "app/translation.h"

namespace morvane {
namespace {

// Ends every modal dialog and box that is open, the topmost first: their
// loops return as the steps that opened them unwind.
void EndModalDialogs() {
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->done(QDialog::Rejected);
    else
      modal->hide();
    if (QApplication::activeModalWidget() == modal) break;  // one that will not go
  }
}

// The menu bar's own style, which lights the item that the keyboard has
// reached (F10 or a lone Alt) as an open one: Fusion draws it plain.
class MenuBarStyle : public QProxyStyle {
 public:
  MenuBarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuBarItem && item && widget && widget->hasFocus() &&
        (item->state & State_Selected)) {
      QStyleOptionMenuItem lit = *item;
      lit.state |= State_Sunken;
      QProxyStyle::drawControl(element, &lit, painter, widget);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

}  // namespace

MainWindow::MainWindow(Program& p)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      p_(p) {
  setWindowTitle(QStringLiteral("Morvane"));
  setWindowIcon(QIcon(QStringLiteral(":/morvane/morvane.png")));
  QPalette gray = palette();
  gray.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(gray);
  setAutoFillBackground(true);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);

  menu_ = std::make_unique<QtMenu>(
      menuBar(), [this](uint32_t id) { Step([this, id] { OnCommand(p_, id, 0); }); },
      [this] { OnSettingsMenuShown(p_); });
  auto* bar_style = new MenuBarStyle;
  bar_style->setParent(menuBar());
  menuBar()->setStyle(bar_style);
  // F10 goes to the menu bar as a lone Alt does (Qt's keyboard mode, which
  // its menu bar enters when it sees Alt go down and up by itself), and
  // leaves it again.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(f10, &QShortcut::activated, this, [this] {
    QKeyEvent override_alt(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &override_alt);
    QKeyEvent release_alt(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &release_alt);
  });
  // The outer size follows from a 360 x 140 client area below the menu bar.
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  move(10, 10);

  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Step([this] { OnTimer(p_); }); });
}

MainWindow::~MainWindow() = default;

PictureView* MainWindow::CreatePictureView() {
  view_ = new PictureView(p_.rx.rx_image(), client());
  view_->setGeometry(190, 10, 160, 120);
  view_->show();
  return view_;
}

MeterBar* MainWindow::CreateLevelMeter() {
  meter_ = new MeterBar(client());
  meter_->setGeometry(175, 10, 10, 120);
  meter_->show();
  return meter_;
}

void MainWindow::Step(const std::function<void()>& step) {
  step();
  if (after_step) after_step();
}

void MainWindow::SetTimer(int period_ms) { timer_.start(period_ms); }

void MainWindow::KillTimer() { timer_.stop(); }

namespace {

// Also for whoever started the program from a terminal or reads its log,
// a line each. The box shows each line in the window's language: the
// reason after the known text stays as the sound layer put it.
QString Told(const std::string& text, const std::string& caption, bool translated = true) {
  QStringList shown;
  size_t from = 0;
  do {
    const size_t end = std::min(text.find('\n', from), text.size());
    const std::string line = text.substr(from, end - from);
    std::fprintf(stderr, "morvane: %s: %s\n", caption.c_str(), line.c_str());
    shown << (translated ? Tr(line) : QString::fromStdString(line));
    from = end + 1;
  } while (from < text.size());
  return shown.join('\n');
}

}  // namespace

void MainWindow::MessageBox(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::NoIcon, Tr(caption), Told(text, caption), QMessageBox::Ok, this);
  box.exec();
}

void MainWindow::WordedBox(const std::string& text, const std::string& words, const std::string& caption) {
  Told(text, caption, false);
  QMessageBox box(QMessageBox::NoIcon, Tr(caption), QString::fromStdString(words), QMessageBox::Ok, this);
  box.exec();
}

// Not modal and not waited for: a box opened inside the tick with exec()
// would hold the tick itself (Qt does not fire a timer again inside its
// own timeout), and with it the retry of the input and the output watch.
void MainWindow::NoticeBox(const std::string& text, const std::string& caption) {
  QPointer<QMessageBox>& open = notices_[text];
  if (open || destroyed_) return;  // said once
  open = new QMessageBox(QMessageBox::NoIcon, Tr(caption), Told(text, caption), QMessageBox::Ok,
                         this);
  open->setWindowModality(Qt::NonModal);
  open->setAttribute(Qt::WA_DeleteOnClose);
  open->show();
}

void MainWindow::EndNoticeBox(const std::string& text) {
  const auto it = notices_.find(text);
  if (it == notices_.end()) return;
  if (it->second) it->second->close();
  notices_.erase(it);
}

void MainWindow::Note(const std::string& text) { std::fprintf(stderr, "morvane: %s\n", text.c_str()); }

void MainWindow::DialogBox(int dialog_id) {
  TemplateDialog dialog(FindDialogTemplate(dialog_id, p_.callsign), this,
                        [this](platform::Dialog& d, uint32_t message, uintptr_t wparam) {
                          const bool handled = DialogProc(p_, d, message, wparam, 0);
                          if (after_step) after_step();
                          return handled;
                        });
  dialog.exec();
}

void MainWindow::DestroyMainWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  timer_.stop();
  for (auto& [text, box] : notices_)
    if (box) box->close();
  notices_.clear();
  hide();
  // Every loop ends, a modal one included. Before the program's own loop
  // (at start) only the boxes are ended: Qt would refuse every later loop
  // of this thread, a box's included, until the program's own had run.
  if (looping_)
    QCoreApplication::exit(0);
  else
    EndModalDialogs();
}

int MainWindow::Exec() {
  if (close_pending_) close();
  if (destroyed_) return 0;
  looping_ = true;
  const int code = QCoreApplication::exec();
  looping_ = false;
  if (close_pending_) close();
  return code;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // the close steps destroy the window themselves
  if (destroyed_) return;
  // Inside a modal dialog's loop (a stop signal), the dialog and the step
  // that opened it may belong to what the close destroys (the capture
  // pane): the loops end first and the close steps follow, at the top.
  if (QThread::currentThread()->loopLevel() > (looping_ ? 1 : 0)) {
    close_pending_ = true;
    if (looping_)
      QCoreApplication::exit(0);  // every loop, the program's own included
    else
      EndModalDialogs();  // at start, before the program's loop
    return;
  }
  close_pending_ = false;
  Step([this] { OnClose(p_); });
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  OnMoveOrSize(p_);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  OnMoveOrSize(p_);
}

}  // namespace morvane
