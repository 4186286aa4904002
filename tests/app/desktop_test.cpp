// The desktop program in-process on the offscreen platform: the menu bar
// read back, the window's panes, the dialogs laid out from their templates
// and driven by key and mouse, the picture view's pixels, the meter, the
// modal boxes with reception going on behind them, and the end to end run
// through the in-process sound card.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QCameraDevice>
#include <QFileDialog>
#include <QMediaDevices>
#include <QListView>
#include <QMenuBar>
#include <QImageReader>
#include <QSettings>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <set>
#include <fstream>
#include <map>
#include <optional>
#include <zlib.h>
#include <memory>

#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/gallery_model.h"
#include "app/meter_bar.h"
#include "app/picture_view.h"
#include "app/station_window.h"
#include "app/template_dialog.h"
#include "app/waterfall_view.h"
#include "platform/video/frame_conversion.h"
#include "platform/video/test_card.h"
#include "common/version.h"
#include "audio/stand_in_sound.h"
#include "serial/recording_serial.h"
#include "support/morse_decoder.h"
#include "support/gallery_pictures.h"
#include "support/menu_table.h"
#include "support/qt_app.h"
#include "support/rigctld.h"
#include "support/temp_dir.h"
#include "support/view_compare.h"

namespace morvane {
namespace {

using testing::App;
using testing::Spin;
using testing::SpinUntil;
using testing::WhenModal;

// The menu as a user reads it: text, identifier, check mark, grayed.
std::vector<std::string> Describe(const QMenu* menu, const std::string& indent) {
  std::vector<std::string> rows;
  for (const QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      rows.push_back(indent + "---");
    } else if (a->menu()) {
      rows.push_back(indent + a->text().toStdString());
      for (const std::string& r : Describe(a->menu(), indent + "  ")) rows.push_back(r);
    } else {
      rows.push_back(indent + std::to_string(a->data().toUInt()) + " " + a->text().toStdString() +
                     (a->isChecked() ? " [x]" : "") + (a->isEnabled() ? "" : " (grayed)"));
    }
  }
  return rows;
}

std::vector<std::string> Describe(const QMenuBar* bar) {
  std::vector<std::string> rows;
  for (const QAction* popup : bar->actions()) {
    rows.push_back(popup->text().toStdString());
    for (const std::string& r : Describe(popup->menu(), "  ")) rows.push_back(r);
  }
  return rows;
}

QAction* FindItem(QMenuBar* bar, uint32_t id) {
  for (QAction* a : bar->findChildren<QAction*>())
    if (!a->isSeparator() && !a->menu() && a->data().toUInt() == id) return a;
  return nullptr;
}

// Runs `step` once a modal window of the class `kind` shows; the poll goes
// with `context`.
void WhenModalOf(QObject* context, const char* kind, std::function<void(QWidget*)> step) {
  auto* poll = new QTimer(context);
  QObject::connect(poll, &QTimer::timeout, [poll, kind, step] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !modal->inherits(kind)) return;
    poll->stop();
    step(modal);
  });
  poll->start(10);
}

double BestShiftedDifference(const QImage& shown, const RxImage& want, int rows);

// The test card of `call` at `at`, as the grabber reduces it.
std::vector<uint8_t> TestCardBytes(const QString& call, const QDateTime& at) {
  std::vector<uint8_t> card;
  platform::ConvertImage(platform::DrawTestCard(call, at), 160, 120, card);
  return card;
}

// `bytes` through `grabber` as a frame taken while sending.
void GrabWhileSending(FrameGrabber& grabber, const std::vector<uint8_t>& bytes) {
  AppState sending;
  sending.main_window = &grabber;
  sending.transmitting = true;
  OnVideoFrame(grabber, sending, nullptr, {bytes.data(), static_cast<uint32_t>(bytes.size())});
}

class Desktop : public ::testing::Test {
 protected:
  // The station settings and pictures in the test's own folder.
  void SetUp() override {
    App();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config) old_config_ = config;
    setenv("XDG_CONFIG_HOME", (dir_.path / "config").c_str(), 1);
  }
  void TearDown() override {
    desktop_.reset();
    std::filesystem::current_path(old_cwd_);
    if (old_config_)
      setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  // The program as `morvane --loopback` starts it, in a folder of its own.
  void Start(const std::function<void(Program&)>& adjust = {}, ProgramOptions options = {}) {
    std::filesystem::current_path(dir_.path);
    options.loopback = true;
    if (options.callsign.empty()) options.callsign = kDefaultCallsign;
    if (options.pictures.empty()) options.pictures = dir_ / "pictures";
    desktop_ = std::make_unique<morvane::Desktop>(options, adjust);
    if (card_clock_) desktop_->set_test_card_clock(card_clock_);
    desktop_->Start();
  }
  // The same with the station window, the program's clock standing at
  // 03:00 UTC on 25 December 2026.
  void StartWithTheStationWindowAtAFixedTime() {
    ProgramOptions options;
    options.station_window = true;
    Start([](Program& prog) {
      prog.utc_now = [] { return std::chrono::sys_days(std::chrono::year(2026) / 12 / 25) +
                                 std::chrono::hours(3); };
    }, options);
  }
  Program& p() { return desktop_->program(); }
  MainWindow& window() { return desktop_->window(); }
  QMenuBar* bar() { return window().menuBar(); }
  void Choose(uint32_t id) {
    QAction* item = FindItem(bar(), id);
    ASSERT_NE(item, nullptr) << id;
    ASSERT_TRUE(item->isEnabled()) << id;
    item->trigger();
  }
  QImage ViewPixels() { return window().picture_view()->grab().toImage(); }
  // The view's difference from `want` over its first `rows` (see
  // BestShiftedDifference), once below `below` or after `ms`.
  double ViewDifferenceWithin(const RxImage& want, int rows, double below, int ms) {
    double difference = 1e9;
    SpinUntil([&] {
      difference = BestShiftedDifference(ViewPixels(), want, rows);
      return difference < below;
    }, ms);
    return difference;
  }
  // The view and `want`, as pictures in the test's folder (`name`-view.png
  // and `name`-want.png), for a look at a failure under a debugger.
  void SavePictures(const std::string& name, const RxImage& want) {
    ViewPixels().save(QString::fromStdString(dir_ / (name + "-view.png")));
    QImage(want.bytes.data(), 160, 120, 480, QImage::Format_BGR888)
        .save(QString::fromStdString(dir_ / (name + "-want.png")));
  }

  std::function<QDateTime()> card_clock_;  // empty: the system clock
  testing::TempDir dir_;
  testing::StandInState input_;  // outlives the program that reads it
  std::filesystem::path old_cwd_ = std::filesystem::current_path();
  std::optional<std::string> old_config_;
  std::unique_ptr<morvane::Desktop> desktop_;
};

TEST_F(Desktop, MenuBarAsTheTableHoldsIt) {
  auto p = std::make_unique<Program>();
  MainWindow bare(*p);

  // The program's own popups as they are, with "Станция" between "Установки"
  // and "Инфо".
  const std::vector<std::string> station = {
      "Станция",
      "  41001 Окно станции...",
      "  41002 Сохранить снимок",
      "  41003 Автосохранение",
      "  ---",
      "  41004 Открыть папку снимков",
      "  ---",
      "  41010 Настройки станции...",
  };
  std::vector<std::string> expected = testing::kRussianMenuBar;
  expected.insert(expected.end() - testing::kRussianInfoRows, station.begin(), station.end());
  EXPECT_EQ(Describe(bare.menuBar()), expected);
  EXPECT_EQ(FindItem(bare.menuBar(), ids::kSaveSnapshot)->shortcut(), QKeySequence("Ctrl+S"));
  // "РТТ" is Cyrillic Р, Т, Т.
  EXPECT_EQ(testing::kRussianMenuBar[10], "  \u0420\u0422\u0422 \u043f\u043e\u0440\u0442");
}

// Started on a machine with no camera: the test card and the picture file
// at the end of "Установки", the test card connected and checked, its
// missing dialogs grayed; opening "Установки" takes 131 and 132 from the
// capture status.
TEST_F(Desktop, MenuAfterStartAndOnOpeningTheSettingsPopup) {
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  Start();
  std::vector<std::string> rows = Describe(bar());
  EXPECT_EQ(rows[4], "  132 &Overlay (grayed)");
  EXPECT_EQ(rows[6], "  134 Видео &Формат... (grayed)");
  EXPECT_EQ(rows[7], "  135 Видео &Установки... (grayed)");
  EXPECT_EQ(rows[8], "  136 Видео &Дисплей... (grayed)");
  EXPECT_EQ(rows[20], "  ---");
  EXPECT_EQ(rows[21], "  150 &0 Test card [x]");
  EXPECT_EQ(rows[22], "  151 &1 Picture file");
  EXPECT_EQ(rows[23], "Станция");
  EXPECT_EQ(rows[31], "&Инфо");
  EXPECT_EQ(rows[3], "  131 &Контроль [x]");
  Choose(ids::kPreview);
  emit bar()->actions()[1]->menu()->aboutToShow();
  EXPECT_EQ(Describe(bar())[3], "  131 &Контроль") << "the preview switched off";
  Choose(ids::kPreview);
  emit bar()->actions()[1]->menu()->aboutToShow();
  EXPECT_EQ(Describe(bar())[3], "  131 &Контроль [x]");

  // A chosen item runs its command and the command sets the mark.
  Choose(ids::kTestPattern);
  EXPECT_TRUE(p().app.test_pattern);
  EXPECT_TRUE(FindItem(bar(), ids::kTestPattern)->isChecked());
  Choose(ids::kPortCom2);
  EXPECT_EQ(p().app.ptt_port, 2);
  EXPECT_EQ(Describe(bar())[11], "    40009 COM1");
  EXPECT_EQ(Describe(bar())[12], "    40010 COM2 [x]");
  EXPECT_EQ(Describe(bar())[13], "    40011 нет");
  Choose(ids::kPortNone);
  // Transmitting grays the port items until "TX" is off again.
  Choose(ids::kTransmit);
  ASSERT_TRUE(p().app.transmitting);
  rows = Describe(bar());
  EXPECT_EQ(rows[11], "    40009 COM1 (grayed)");
  EXPECT_EQ(rows[13], "    40011 нет [x] (grayed)");
  EXPECT_EQ(rows[18], "  140 TX [x]");
  Choose(ids::kTransmit);
  EXPECT_EQ(Describe(bar())[13], "    40011 нет [x]");
}

// "TX" keys a port item's rig through the real Hamlib, both ways it is
// reached: the dummy rig opened by the program, and the dummy behind a
// rigctld; "TX" off releases it and closes it.
TEST_F(Desktop, TransmitterKeysTheRigOfItsPortItem) {
  testing::Rigctld rigctld;
  ASSERT_TRUE(rigctld.Start());
  struct Case {
    const char* what;
    platform::RigAddress rig;
  };
  const Case cases[] = {
      {"Hamlib's dummy", {1, "", 0}},
      {"rigctld", {platform::kRigctldModel, "127.0.0.1:" + std::to_string(rigctld.port()), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramOptions options;
    options.port_names.com1_rig = c.rig;
    Start({}, options);
    Choose(ids::kPortCom1);
    Choose(ids::kTransmit);
    // Opened off the window's thread: "TX" on once the tick has seen it.
    for (int i = 0; i < 100 && !p().app.transmitting; ++i) QTest::qWait(50);
    ASSERT_TRUE(p().app.transmitting);
    EXPECT_TRUE(FindItem(bar(), ids::kTransmit)->isChecked());
    ASSERT_NE(p().ptt.rig, nullptr);
    bool keyed = false;
    EXPECT_TRUE(p().ptt.rig->GetPtt(keyed).ok);
    EXPECT_TRUE(keyed);
    if (c.rig.model == platform::kRigctldModel) {
      EXPECT_EQ(rigctld.Ptt(), "1");
    }
    Choose(ids::kTransmit);
    EXPECT_FALSE(p().app.transmitting);
    EXPECT_EQ(p().ptt.rig, nullptr);
    // Released off the window's thread too, seen by the tick.
    for (int i = 0; i < 100 && p().rig_release; ++i) QTest::qWait(50);
    EXPECT_EQ(p().rig_release, nullptr);
    if (c.rig.model == platform::kRigctldModel) {
      EXPECT_EQ(rigctld.Ptt(), "0");
    }
    desktop_.reset();
  }
}

// A device saved in the station settings that is not there is not
// replaced by another: nothing opens, and the failure points to the
// dialog. One given on the command line is the user's own word for the run.
TEST_F(Desktop, SavedSoundDeviceThatIsNotThereOpensNothing) {
  const char* pointer = "\nthe station settings name it: choose another in Станция › Настройки станции...";
  ProgramOptions options;
  options.audio_in = "No Such Mic";
  options.audio_out = "No Such Speaker";
  {
    morvane::Desktop desktop(options);
    Program& p = desktop.program();
    EXPECT_EQ(p.open_input(), nullptr);
    EXPECT_EQ(p.open_output(), nullptr);
    const std::string in = p.input_problem(), out = p.output_problem();
    EXPECT_NE(in.find(pointer), std::string::npos) << in;
    EXPECT_NE(out.find(pointer), std::string::npos) << out;
  }
  options.given = {"audio-in", "audio-out"};
  morvane::Desktop desktop(options);
  Program& p = desktop.program();
  EXPECT_EQ(p.open_input(), nullptr);
  EXPECT_EQ(p.input_problem().find(pointer), std::string::npos) << p.input_problem();
}

TEST_F(Desktop, WindowAndItsPanes) {
  Start();
  MainWindow& w = window();
  EXPECT_EQ(w.windowTitle(), "Morvane");
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.client()->geometry().size(), QSize(360, 140));
  EXPECT_EQ(w.client()->mapTo(&w, QPoint(0, 0)).y(), bar()->height()) << "below the menu bar";
  EXPECT_EQ(w.picture_view()->geometry(), QRect(190, 10, 160, 120));
  EXPECT_EQ(w.level_meter()->geometry(), QRect(175, 10, 10, 120));
  EXPECT_EQ(w.level_meter()->orientation(), Qt::Vertical);
  EXPECT_EQ(w.level_meter()->minimum(), 0);
  EXPECT_EQ(w.level_meter()->maximum(), 100);
  EXPECT_FALSE(w.level_meter()->isTextVisible());
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  const QImage frame = w.grab().toImage();
  EXPECT_EQ(frame.pixelColor(w.client()->mapTo(&w, QPoint(5, 5))), QColor(0xC0, 0xC0, 0xC0));
  // The icon: 32 x 32, from the resources.
  const QImage icon = w.windowIcon().pixmap(32, 32).toImage();
  EXPECT_EQ(icon.size(), QSize(32, 32));
  QImage file(QStringLiteral(":/morvane/morvane.png"));
  ASSERT_FALSE(file.isNull());
  EXPECT_EQ(file.size(), QSize(32, 32));
  EXPECT_LE(file.colorCount(), 16);
  EXPECT_GT(file.colorCount(), 0);
  // Resizable.
  w.resize(500, 300);
  Spin(20);
  EXPECT_EQ(w.size(), QSize(500, 300));
  EXPECT_EQ(w.picture_view()->geometry(), QRect(190, 10, 160, 120)) << "the panes stay put";
}

// Every control where its template puts it, converted from dialog units by
// the font's average letter width 7 and height 13 (DejaVu Sans at 8 points,
// 96 dpi), in template order, which is the tab order.
TEST_F(Desktop, DialogsLaidOutFromTheirTemplates) {
  const DialogUnitScale scale = DialogScale(DialogFont());
  ASSERT_EQ(scale.average_width, 7);
  ASSERT_EQ(scale.height, 13);
  struct Control {
    const char* text;
    QRect pixels;
    bool tab_stop;
  };
  struct Case {
    int id;
    std::string caption;
    QSize size;
    std::vector<Control> controls;
    const char* default_button;
  };
  const std::string about_title = std::string("Morvane ") + kVersion;
  // x * 7 / 4 and y * 13 / 8, halves rounded up.
  const Case cases[] = {
      {101,
       "Яркость & Контраст ",
       {329, 174},
       {{"Применить", {88, 128, 210, 24}, true},
        {"Контраст", {16, 16, 54, 13}, false},
        {"Яркость", {12, 54, 61, 13}, false},
        {"-", {88, 16, 88, 23}, true},
        {"+", {210, 16, 88, 23}, true},
        {"-", {88, 54, 88, 23}, true},
        {"+", {210, 54, 88, 23}, true},
        {"-", {88, 91, 88, 23}, true},
        {"+", {210, 91, 88, 23}, true},
        {"Синхро", {12, 91, 61, 13}, false}},
       nullptr},
      {102,
       "",
       {130, 107},
       {{"RTX", {12, 73, 105, 23}, true},
        {"TX", {12, 41, 105, 23}, true},
        {"RX", {12, 11, 105, 23}, true}},
       "RTX"},
      {300,
       "DL0ABC",
       {354, 150},
       {{"OK", {81, 115, 191, 24}, true},
        {"DL0ABC", {53, 26, 236, 13}, false},
        {"Use 160 * 120 24 Bit Color or Crash", {58, 85, 236, 13}, false},
        {about_title.c_str(), {51, 46, 236, 13}, false},
        {nullptr, {84, 65, 196, 13}, false},
        {nullptr, {109, 99, 196, 13}, false}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TemplateDialog d(FindDialogTemplate(c.id, "DL0ABC"), nullptr,
                     [](platform::Dialog&, uint32_t, uintptr_t) { return false; });
    EXPECT_EQ(d.windowTitle().toStdString(), c.caption);
    EXPECT_EQ(d.size(), c.size);
    ASSERT_EQ(d.controls().size(), c.controls.size());
    std::vector<QWidget*> tab_stops;
    for (size_t k = 0; k < c.controls.size(); ++k) {
      SCOPED_TRACE(k);
      QWidget* w = d.controls()[k];
      const Control& want = c.controls[k];
      const auto* button = qobject_cast<QAbstractButton*>(w);
      const auto* label = qobject_cast<QLabel*>(w);
      const QString text = button ? button->text() : label->text();
      if (want.text) {
        EXPECT_EQ(text.toStdString(), want.text);
      }
      EXPECT_FALSE(text.isEmpty());
      EXPECT_EQ(w->geometry(), want.pixels);
      EXPECT_EQ(button != nullptr, want.tab_stop);
      if (want.tab_stop) tab_stops.push_back(w);
      if (auto* push = qobject_cast<const QPushButton*>(w)) {
        EXPECT_EQ(push->isDefault(), c.default_button && text == c.default_button);
      }
    }
    // Tab goes round the buttons in template order.
    d.show();
    Spin(20);
    for (size_t k = 0; k < tab_stops.size(); ++k) {
      EXPECT_EQ(QApplication::focusWidget(), tab_stops[k]) << k;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), tab_stops[0]);
  }
  // The credit lines are our own and name no person.
  TemplateDialog about(FindDialogTemplate(300, "X"), nullptr,
                       [](platform::Dialog&, uint32_t, uintptr_t) { return false; });
  for (size_t k : {4u, 5u})
    EXPECT_NE(qobject_cast<QLabel*>(about.controls()[k])->text().indexOf("Morvane"), -1);
}

QAbstractButton* Button(QWidget* dialog, int index) {
  return qobject_cast<QAbstractButton*>(static_cast<TemplateDialog*>(dialog)->controls()[index]);
}

// Seven presses of the contrast "+" from 350 give 245; Esc keeps the change
// and writes nothing; "Применить" writes the file.
TEST_F(Desktop, TuningDialogByMouseAndKeys) {
  Start();
  bool ran = false;
  WhenModal([&](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Яркость & Контраст ");
    EXPECT_EQ(QApplication::focusWidget(), Button(d, 0)) << "the first tab stop has the focus";
    for (int i = 0; i < 7; ++i) QTest::mouseClick(Button(d, 4), Qt::LeftButton);
    EXPECT_EQ(p().rx.settings().contrast, 245);
    QTest::mouseClick(Button(d, 5), Qt::LeftButton);  // brightness "-"
    QTest::keyClick(d, Qt::Key_Escape);
    ran = true;
  });
  Choose(ids::kTuning);
  ASSERT_TRUE(ran);
  EXPECT_EQ(p().rx.settings(), (ReceiverSettings{245, 135, 10.0f}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.txt"));

  // The close box is Esc too; then "Применить" writes.
  WhenModal([&](QWidget* d) { d->close(); });
  Choose(ids::kTuning);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.txt"));
  WhenModal([&](QWidget* d) {
    for (int i = 0; i < 17; ++i) QTest::mouseClick(Button(d, 4), Qt::LeftButton);
    QTest::mouseClick(Button(d, 8), Qt::LeftButton);  // sync "+"
    QTest::mouseClick(Button(d, 0), Qt::LeftButton);
  });
  Choose(ids::kTuning);
  const auto bytes = testing::ReadBytes(dir_ / "settings.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "-10\n135\n8.000000");
}

TEST_F(Desktop, AboutBoxNamesTheStationAndItsOkSaves) {
  ProgramOptions options;
  options.callsign = "DL0TST";
  Start({}, options);
  std::vector<std::string> texts;
  WhenModal([&](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "DL0TST");
    for (QWidget* w : static_cast<TemplateDialog*>(d)->controls())
      if (auto* label = qobject_cast<QLabel*>(w)) texts.push_back(label->text().toStdString());
    QTest::keyClick(d, Qt::Key_Escape);
  });
  Choose(ids::kAbout);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "DL0TST");
  EXPECT_EQ(texts[1], "Use 160 * 120 24 Bit Color or Crash");
  EXPECT_EQ(texts[2], std::string("Morvane ") + kVersion);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.txt"));

  WhenModal([&](QWidget* d) { QTest::mouseClick(Button(d, 0), Qt::LeftButton); });
  Choose(ids::kAbout);
  const auto bytes = testing::ReadBytes(dir_ / "settings.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "350\n130\n10.000000");
}

// The panel's buttons put the program in each mode, and stay open.
TEST_F(Desktop, PanelSwitchesModes) {
  Start();
  WhenModal([&](QWidget* d) {
    QTest::mouseClick(Button(d, 1), Qt::LeftButton);  // "TX"
    EXPECT_TRUE(p().app.transmitting);
    EXPECT_FALSE(p().app.receive_on);
    EXPECT_FALSE(FindItem(bar(), ids::kReceive)->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // "TX" has the focus
    EXPECT_TRUE(p().app.transmitting);
    QTest::mouseClick(Button(d, 0), Qt::LeftButton);  // "RTX"
    EXPECT_TRUE(p().app.transmitting);
    EXPECT_TRUE(p().app.receiver_running);
    QTest::mouseClick(Button(d, 2), Qt::LeftButton);  // "RX"
    EXPECT_FALSE(p().app.transmitting);
    EXPECT_TRUE(p().app.receiver_running);
    EXPECT_TRUE(d->isVisible());
    d->close();
  });
  Choose(ids::kPanel);
  EXPECT_TRUE(FindItem(bar(), ids::kReceive)->isChecked());
  EXPECT_FALSE(FindItem(bar(), ids::kTransmit)->isChecked());
}

// "could not start recording" comes while the window is being made, before
// it shows; ticks inside the box neither poll nor reach a meter, and
// main_window is still null. Start-up goes on after OK.
TEST_F(Desktop, ReceiverFailureBoxComesBeforeTheWindow) {
  testing::StandInState& input = input_;
  input.open_fails = true;
  bool ran = false;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "error");
    EXPECT_EQ(box->text(), "could not start recording");
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->parentWidget(), &window());
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(p().app.main_window, nullptr);
    EXPECT_EQ(window().picture_view(), nullptr);
    p().app.redraw_due = false;
    EXPECT_TRUE(SpinUntil([&] { return p().app.redraw_due; }, 1500)) << "the ticks go on";
    ran = true;
    box->buttons()[0]->click();
  });
  Start([&](Program& prog) { prog.open_input = testing::InputOpener(input); });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(p().app.main_window, &window());
  EXPECT_NE(window().picture_view(), nullptr);
  EXPECT_FALSE(p().app.receiver_running);
  EXPECT_TRUE(FindItem(bar(), ids::kReceive)->isChecked());
}

// A modal dialog open: the ticks still poll the receiver and set the meter.
TEST_F(Desktop, ReceptionGoesOnBehindAModalDialog) {
  Start();
  ASSERT_TRUE(p().app.receiver_running);
  int64_t seen_inside = 0;
  WhenModal([&](QWidget* d) {
    const int64_t before = p().rx.samples_seen();
    EXPECT_TRUE(SpinUntil([&] { return p().rx.samples_seen() > before + 5000; }, 2500));
    seen_inside = p().rx.samples_seen() - before;
    QTest::keyClick(d, Qt::Key_Escape);
  });
  Choose(ids::kPanel);
  EXPECT_GT(seen_inside, 5000);
}

// The view paints RxImage unscaled inside its one-pixel border; the first
// frame end after a tick repaints it at once, the next one before another
// tick does not.
TEST_F(Desktop, PictureViewShowsRxImageAndRepaintsOncePerTick) {
  // A capture that never brings anything.
  Start([&](Program& prog) { prog.open_input = testing::InputOpener(input_); });
  Spin(50);  // the window is exposed
  RxImage& image = p().rx.exact()->rx_image;
  for (int y = 0; y < RxImage::kHeight; ++y)
    for (int x = 0; x < RxImage::kWidth; ++x) {
      uint8_t* px = &image.bytes[static_cast<size_t>(y * RxImage::kRowBytes + x * 3)];
      px[0] = static_cast<uint8_t>(x);        // blue
      px[1] = static_cast<uint8_t>(y * 2);    // green
      px[2] = static_cast<uint8_t>(x ^ y);    // red
    }
  PictureView* view = window().picture_view();
  window().KillTimer();  // no ticks in between
  p().app.redraw_due = true;
  const int paints = view->paints();
  EndFrame(*p().rx.exact(), FrameEndCause::count);
  EXPECT_EQ(view->paints(), paints + 1) << "repainted at once";
  EXPECT_FALSE(p().app.redraw_due);
  image.bytes[0] = 255;
  EndFrame(*p().rx.exact(), FrameEndCause::count);
  EXPECT_EQ(view->paints(), paints + 1) << "once per tick";

  const QImage shown = ViewPixels();
  ASSERT_EQ(shown.size(), QSize(160, 120));
  int wrong = 0;
  for (int y = 0; y < 118; ++y)
    for (int x = 0; x < 158; ++x) {
      const uint8_t* px = &image.bytes[static_cast<size_t>(y * RxImage::kRowBytes + x * 3)];
      const QColor want = (x == 0 && y == 0) ? QColor(0, 0, 0) : QColor(px[2], px[1], px[0]);
      if (shown.pixelColor(x + 1, y + 1) != want && !(x == 0 && y == 0)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  for (int k = 0; k < 160; ++k) {
    EXPECT_EQ(shown.pixelColor(k, 0), Qt::black);
    EXPECT_EQ(shown.pixelColor(k, 119), Qt::black);
  }
  for (int k = 0; k < 120; ++k) EXPECT_EQ(shown.pixelColor(159, k), Qt::black);
}

// The meter's position and colour on each tick; the colour is set anew only
// when it changes.
TEST_F(Desktop, MeterFollowsThePeaks) {
  Start([&](Program& prog) { prog.open_input = testing::InputOpener(input_); });
  MeterBar* meter = window().level_meter();
  struct Case {
    float maximum, minimum;
    int value;
    QColor colour;
    int colour_changes;
  };
  const Case cases[] = {
      {60.0f, -60.0f, 60, QColor(0, 255, 0), 1},
      {70.0f, -60.0f, 70, QColor(0, 255, 0), 1},
      {127.0f, -128.0f, 100, QColor(255, 0, 0), 2},
      {30.0f, 0.0f, 30, QColor(255, 0, 0), 2},
      {-5.0f, 0.0f, 0, QColor(255, 0, 0), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    p().rx.exact()->peak_tracker.maximum = c.maximum;
    p().rx.exact()->peak_tracker.minimum = c.minimum;
    p().app.redraw_due = false;
    ASSERT_TRUE(SpinUntil([&] { return p().app.redraw_due; }, 1500));  // a tick
    EXPECT_EQ(meter->value(), c.value);
    EXPECT_EQ(meter->colour_changes(), c.colour_changes);
    if (c.value > 10) {
      const QImage bar = meter->grab().toImage();
      EXPECT_EQ(bar.pixelColor(5, 117), c.colour);
    }
  }
}

// The close: the receiver stopped, the loop ends with 0. "Выход" ends at
// once, the receiver still running until the program goes.
TEST_F(Desktop, CloseAndExitEndTheLoopWithZero) {
  Start();
  ASSERT_TRUE(p().app.receiver_running);
  QTimer::singleShot(100, &window(), [this] { window().close(); });
  EXPECT_EQ(desktop_->Run(), 0);
  EXPECT_EQ(p().reader.capture_buffer, nullptr);
  EXPECT_TRUE(p().app.receiver_running) << "the close leaves the flag";
  desktop_.reset();

  Start();
  QTimer::singleShot(100, &window(), [this] { Choose(ids::kExit); });
  EXPECT_EQ(desktop_->Run(), 0);
  EXPECT_NE(p().reader.capture_buffer, nullptr) << "no close steps";
  EXPECT_FALSE(window().isVisible());
}

// "Сохранить снимок": the received picture as an 8-bit gray PNG named by
// the UTC time, pixel for pixel what the view shows inside its border,
// with its texts; the station window's gallery counts it.
TEST_F(Desktop, SnapshotIsTheViewsPicture) {
  Start([&](Program& prog) {
    prog.open_input = testing::InputOpener(input_);
    prog.utc_now = [] { return std::chrono::sys_days(std::chrono::year(2026) / 12 / 25) +
                              std::chrono::hours(23) + std::chrono::minutes(59) +
                              std::chrono::seconds(58); };
  });
  Spin(50);
  window().KillTimer();  // the picture stays as it is set
  RxImage& image = p().rx.exact()->rx_image;
  for (int y = 0; y < RxImage::kHeight; ++y)
    for (int x = 0; x < RxImage::kWidth; ++x) {
      uint8_t* px = &image.bytes[static_cast<size_t>(y * RxImage::kRowBytes + x * 3)];
      px[0] = px[1] = px[2] = static_cast<uint8_t>((x * 3) ^ (y * 5));
    }
  Choose(ids::kSaveSnapshot);
  Choose(ids::kSaveSnapshot);
  const std::string file = dir_ / "pictures/2026-12-25/235958Z.png";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pictures/2026-12-25/235958Z-2.png"));
  EXPECT_EQ(testing::NamesIn(dir_ / "pictures/2026-12-25"),
            (std::vector<std::string>{"235958Z-2.png", "235958Z.png"}))
      << "nothing else left beside them";
  QImageReader reader(QString::fromStdString(file));
  const QImage saved = reader.read();
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(saved.size(), QSize(RxImage::kWidth, RxImage::kHeight));
  EXPECT_EQ(saved.text("Creation Time"), "2026-12-25T23:59:58Z");
  EXPECT_EQ(saved.text("Receiver"), "exact");
  EXPECT_EQ(saved.text("Frames averaged"), "1");
  const QImage shown = ViewPixels();
  int wrong = 0;
  for (int y = 0; y < 118; ++y)
    for (int x = 0; x < 158; ++x) wrong += saved.pixelColor(x, y) != shown.pixelColor(x + 1, y + 1);
  EXPECT_EQ(wrong, 0);
  for (int y = 0; y < RxImage::kHeight; ++y)
    for (int x = 0; x < RxImage::kWidth; ++x)
      wrong += qGray(saved.pixel(x, y)) != image.bytes[static_cast<size_t>(y * RxImage::kRowBytes + x * 3)];
  EXPECT_EQ(wrong, 0) << "the whole received picture, its edges too";
}

// "Автосохранение" off at the first start; switched, it is remembered in
// the station settings; --autosave / --no-autosave decide one run only.
TEST_F(Desktop, AutomaticSavingRememberedAndForOneRun) {
  Start();
  EXPECT_FALSE(FindItem(bar(), ids::kAutosave)->isChecked());
  EXPECT_FALSE(p().station_core.autosave);
  Choose(ids::kAutosave);
  EXPECT_TRUE(FindItem(bar(), ids::kAutosave)->isChecked());
  desktop_.reset();
  const std::string ini = dir_ / "config/morvane/station.ini";
  EXPECT_EQ(QSettings(QString::fromStdString(ini), QSettings::IniFormat).value("pictures/autosave"),
            QVariant(true));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "station.ini")) << "not in the working folder";

  Start();
  EXPECT_TRUE(FindItem(bar(), ids::kAutosave)->isChecked());
  desktop_.reset();
  ProgramOptions once;
  once.autosave = false;
  Start({}, once);
  EXPECT_FALSE(FindItem(bar(), ids::kAutosave)->isChecked());
  desktop_.reset();
  Start();
  EXPECT_TRUE(p().station_core.autosave) << "the run's option is not remembered";
}

// Where pictures go without --pictures: "Morvane" in the desktop's pictures
// folder, as the user-dirs file names it, else in ~/Pictures.
TEST(PicturesFolder, TheDesktopsPicturesFolderElsePicturesInTheHome) {
  testing::TempDir home;
  const auto keep = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> old_home = keep("HOME"), old_config = keep("XDG_CONFIG_HOME");
  setenv("HOME", home.path.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  EXPECT_EQ(platform::DefaultPicturesFolder(), home / "Pictures/Morvane");
  std::filesystem::create_directories(home / "config");
  std::ofstream(home / "config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(platform::DefaultPicturesFolder(), home / "Bilder/Morvane");
  for (const auto& [name, value] : {std::pair{"HOME", old_home}, {"XDG_CONFIG_HOME", old_config}}) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
}

using testing::BestShiftDifference;
using testing::Decoded;
using testing::DecodedTestPattern;

// The mean difference of the view's inside from `want`, at the best of the
// horizontal shifts up to `max_shift`.
double MeanDifference(const QImage& shown, const RxImage& want, int max_shift = 0) {
  return BestShiftDifference(shown, 1, want, max_shift, QRect(max_shift, 0, 158 - 2 * max_shift, 118));
}

// Lines may start a sample or two off, as the loopback card's clock leaves
// them: the best of a few shifts along the line, over rows 1 .. rows - 1.
double BestShiftedDifference(const QImage& shown, const RxImage& want, int rows) {
  return BestShiftDifference(shown, 1, want, 4, QRect(8, 1, 144, rows - 1));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// An instrumented program keeps time less well: the card's stream then
// hiccups and the receiver may lock its lines a few samples off.
constexpr int kPatternWithinMs = 20000;
constexpr int kPatternShift = 8;
constexpr double kPatternDifference = 3.0;
#else
// The ring sounds its first frame two seconds after the start and the
// receiver settles over some six frames: about eight seconds in all. A
// loaded machine may make the card's thread late, and the lines then
// lock a sample or two off.
constexpr int kPatternWithinMs = 10000;
constexpr int kPatternShift = 3;
constexpr double kPatternDifference = 3.0;
#endif

// "Ч/Б тест" and "TX" from the menu: the in-process card brings the signal
// back, and within ten seconds the view shows the test pattern, through
// either receiver (the enhanced one decodes a clean signal as the exact
// one does, within a gray or two).
TEST_F(Desktop, TestPatternComesBackThroughTheLoopbackCard) {
  const RxImage want = DecodedTestPattern();
  for (const ReceiverKind kind : {ReceiverKind::exact, ReceiverKind::enhanced}) {
    SCOPED_TRACE(ReceiverKindName(kind));
    desktop_.reset();
    ProgramOptions options;
    options.receiver = kind;
    Start({}, options);
    ASSERT_EQ(p().rx.kind(), kind);
    ASSERT_GT(MeanDifference(ViewPixels(), want), 20.0) << "a black view differs";
    Choose(ids::kTestPattern);
    Choose(ids::kTransmit);
    ASSERT_TRUE(p().app.transmitting);
    double difference = 1e9;
    QElapsedTimer clock;
    clock.start();
    SpinUntil([&] {
      difference = MeanDifference(ViewPixels(), want, kPatternShift);
      if (std::getenv("MORVANE_TRACE"))
        std::fprintf(stderr, "%lld ms: %.2f\n", clock.elapsed(), difference);
      return difference < kPatternDifference; }, kPatternWithinMs);
    // 3 is about 1 % of full scale, where a picture out of lock differs by 20
    // and more.
    EXPECT_LT(difference, kPatternDifference);
    EXPECT_EQ(p().streamer.underruns, 0u);
    if (difference >= kPatternDifference) SavePictures(ReceiverKindName(kind), want);
  }
}

// The test card from the first driver and "TX": the view shows the card as
// the decoder rebuilds it. The time of day at its bottom moves every
// second, so the rows above it are compared.
TEST_F(Desktop, TestCardComesBackThroughTheLoopbackCard) {
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  // The card's clock stands still: its seconds, and at a full minute more
  // digits, would otherwise change under the comparison.
  const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  card_clock_ = [at] { return at; };
  Start();
  ASSERT_TRUE(FindItem(bar(), 150)->isChecked());
  FrameGrabber grabber;
  GrabWhileSending(grabber, TestCardBytes(QString::fromUtf8(kDefaultCallsign), at));
  const RxImage want = Decoded(grabber.tx_frame.Latest(), false);
  ASSERT_GT(BestShiftedDifference(ViewPixels(), want, 88), 20.0) << "a black view differs";

  Choose(ids::kTransmit);
  ASSERT_TRUE(p().app.transmitting);
  const double difference = ViewDifferenceWithin(want, 88, 3.0, std::max(15000, kPatternWithinMs));
  EXPECT_LT(difference, 3.0);
  if (difference >= 3.0) SavePictures("card", want);
}

// The station settings put the call sign on the sent picture: the test card
// comes back with it in its corner, as the grabber stamps it (above the
// card's clock).
TEST_F(Desktop, CallSignOnTheSentPictureComesBackThroughTheLoopbackCard) {
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  card_clock_ = [at] { return at; };
  ProgramOptions options;
  options.callsign = "DL0ABC";
  options.callsign_on_picture = true;
  Start({}, options);
  const std::vector<uint8_t> card = TestCardBytes(QStringLiteral("DL0ABC"), at);
  FrameGrabber grabber;
  GrabWhileSending(grabber, card);
  const RxImage plain = Decoded(grabber.tx_frame.Latest(), false);
  grabber.picture_text = "%call";
  grabber.text_callsign = "DL0ABC";
  grabber.clear_from_row = [] { return platform::kTestCardClockTop / 2; };
  GrabWhileSending(grabber, card);
  const RxImage want = Decoded(grabber.tx_frame.Latest(), false);

  Choose(ids::kTransmit);
  ASSERT_TRUE(p().app.transmitting);
  const double difference = ViewDifferenceWithin(want, 88, 3.0, std::max(15000, kPatternWithinMs));
  EXPECT_LT(difference, 3.0);
  EXPECT_GT(BestShiftedDifference(ViewPixels(), plain, 88), difference) << "the stamp is what differs";
}

// "CW ID" on: TX off sends the call sign in Morse after the last frame
// through the loopback card, the port still keyed, and drops RTS and DTR
// right after its end (within 100 ms).
TEST_F(Desktop, CwIdAfterTheLastFrameThenThePortReleased) {
  using Clock = std::chrono::steady_clock;
  testing::RecordingSerialPorts serial;
  std::optional<Clock::time_point> released;
  bool armed = false;  // from TX off on
  serial.on_call = [&](const std::string& call) {
    if (call == "RTS 0" && armed && !released) released = Clock::now();
  };
  ProgramOptions options;
  options.callsign = "R2ABC";
  options.cw_id = true;
  options.cw_wpm = 30;
  options.cw_tone_hz = 1200;
  Start([&](Program& prog) { prog.ptt.ports = &serial; }, options);
  // What the receiver reads from the card, and when each poll took it.
  std::vector<uint8_t> heard;
  std::vector<std::pair<Clock::time_point, size_t>> polls;
  auto spectrum = p().reader.bytes_read;
  p().reader.bytes_read = [&, spectrum](const uint8_t* bytes, size_t n) {
    if (spectrum) spectrum(bytes, n);
    heard.insert(heard.end(), bytes, bytes + n);
    polls.emplace_back(Clock::now(), heard.size());
  };
  ASSERT_TRUE(SpinUntil([&] { return p().app.receiver_running; }, 3000));
  Choose(ids::kPortCom1);
  Choose(ids::kTransmit);
  ASSERT_TRUE(p().app.transmitting);
  Spin(3500);  // the ring's first lap, then frames
  const size_t frames_until = heard.size();
  serial.Take();
  armed = true;
  Choose(ids::kTransmit);
  EXPECT_TRUE(p().app.transmitting) << "keyed while the call sign goes out";
  EXPECT_EQ(serial.Take(), std::vector<std::string>{});
  ASSERT_TRUE(SpinUntil([&] { return !p().app.transmitting; }, 10000));
  EXPECT_EQ(serial.Take(), (std::vector<std::string>{"RTS 0", "DTR 0", "close /dev/ttyS0"}));
  Spin(1200);  // the rest of the audio read
  ASSERT_TRUE(released);

  const test::MorseReading r = test::ReadMorse(heard, frames_until);
  EXPECT_EQ(r.text, "R2ABC");
  EXPECT_NEAR(r.unit, 441, 0.05 * 441);
  ASSERT_GE(r.last_mark_end, 0);
  size_t tone_out = static_cast<size_t>(r.last_mark_end);
  while (tone_out < heard.size() && heard[tone_out] != 128) ++tone_out;
  // When that byte was heard: the first poll that took it, less the bytes
  // after it in that poll.
  const auto poll = std::find_if(polls.begin(), polls.end(), [&](const auto& e) { return e.second > tone_out; });
  ASSERT_NE(poll, polls.end());
  const Clock::time_point tone_end =
      poll->first - std::chrono::microseconds((poll->second - tone_out) * 1000000 / 11025);
  const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(*released - tone_end).count();
  // The card moves audio in 10 ms steps: so much either way is the measure's own.
  EXPECT_GE(late, -10) << "released before the Morse ended";
  EXPECT_LE(late, 100) << "released more than 100 ms after the Morse";
}

// The text on the sent picture is in the preview exactly as sent: the
// preview's 2 x 2 blocks are the grabber's frame, the text in its corner
// with the card's time, and the card's clock as without the text.
TEST_F(Desktop, PictureTextIsInThePreviewAsSentAndClearOfTheClock) {
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);  // 22:13 UTC
  card_clock_ = [at] { return at; };
  const std::vector<uint8_t> card = TestCardBytes(QStringLiteral("DL0ABC"), at);
  FrameGrabber plain_grabber;
  GrabWhileSending(plain_grabber, card);
  const TxFrame plain = plain_grabber.work;
  const int clock_top = platform::kTestCardClockTop / 2;

  for (TextCorner corner : {TextCorner::lower_right, TextCorner::upper_left}) {
    SCOPED_TRACE(CornerName(corner));
    ProgramOptions options;
    options.callsign = "DL0ABC";
    options.picture_text = "%call %time";
    options.text_corner = corner;
    Start({}, options);
    Choose(ids::kTransmit);
    ASSERT_TRUE(p().app.transmitting);
    const auto preview = [&] {
      const QImage shown = window().client()->grab(QRect(10, 10, 160, 120)).toImage();
      TxFrame f;
      for (int r = 0; r < kTxRows; ++r)
        for (int c = 0; c < kTxColumns; ++c) {
          int sum = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
              const QRgb px = shown.pixel(2 * c + dx, 2 * r + dy);
              sum += (qRed(px) + qGreen(px) + qBlue(px)) / 3;
            }
          f.at(r, c) = static_cast<uint8_t>(sum / 4);
        }
      return f;
    };
    const std::string text = PictureTextNow(p().grabber);
    EXPECT_EQ(text, "DL0ABC 22:13");
    TxFrame want = plain;
    StampPictureText(want, text, corner, clock_top);
    ASSERT_TRUE(SpinUntil([&] { return p().grabber.work == want; }, 3000)) << "the sent frame";
    TxFrame shown;
    EXPECT_TRUE(SpinUntil([&] { return (shown = preview()) == want; }, 3000)) << "the preview as sent";
    int differ = 0;
    for (int r = 0; r < kTxRows; ++r)
      for (int c = 0; c < kTxColumns; ++c) {
        if (r >= clock_top) {
          ASSERT_EQ(p().grabber.work.at(r, c), plain.at(r, c)) << "the clock at " << r << ", " << c;
        }
        differ += p().grabber.work.at(r, c) != plain.at(r, c);
      }
    EXPECT_GT(differ, 100) << "the text is on the picture";
    Choose(ids::kTransmit);
    desktop_.reset();
  }
}

// --picture: the picture file is chosen at start and shown in the preview
// pane at 10, 10; one that cannot be read says so and the pane stays black.
TEST_F(Desktop, PictureFromTheCommandLine) {
  QImage picture(320, 240, QImage::Format_RGB32);  // scaled to the pane
  picture.fill(Qt::black);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 160; ++x) picture.setPixel(x, y, qRgb(255, 255, 255));
  const std::string path = dir_ / "half.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(path)));
  ProgramOptions options;
  options.picture = path;
  Start({}, options);
  const uint32_t item = 150 + static_cast<uint32_t>(p().app.driver_index);
  EXPECT_EQ(FindItem(bar(), item)->text().toStdString().substr(3), "Picture file");
  EXPECT_TRUE(FindItem(bar(), item)->isChecked());
  EXPECT_FALSE(FindItem(bar(), item - 1)->isChecked());
  const auto pane = [&] {
    return window().client()->grab(QRect(10, 10, 160, 120)).toImage();
  };
  ASSERT_TRUE(SpinUntil([&] { return pane().pixelColor(40, 60) == QColor(Qt::white); }, 3000));
  EXPECT_EQ(pane().pixelColor(120, 60), QColor(Qt::black));
}

// Only a regular file is read as a picture: a FIFO would wait for a writer
// and a device would be opened (a serial port keyed) or read for ever.
TEST_F(Desktop, AnUnreadablePictureFromTheCommandLineIsReported) {
  ASSERT_EQ(mkfifo((dir_ / "fifo.png").c_str(), 0600), 0);
  struct Case {
    std::string picture, reason;
  };
  for (const Case& c : {Case{dir_ / "no such picture.png", "no such file"},
                        Case{dir_ / "fifo.png", "is a FIFO, not a picture file"},
                        Case{"/dev/zero", "is a device"}}) {
    SCOPED_TRACE(c.picture);
    desktop_.reset();
    ProgramOptions options;
    options.picture = c.picture;
    std::string text;
    WhenModal([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        text = box->windowTitle().toStdString() + ": " + box->text().toStdString();
        box->accept();
      }
    });
    Start({}, options);
    ASSERT_TRUE(SpinUntil([&] { return !text.empty(); }, 5000)) << "the box shows";
    EXPECT_NE(text.find("error: could not read the picture"), std::string::npos) << text;
    EXPECT_NE(text.find(c.picture + ": " + c.reason), std::string::npos) << text;
    Spin(500);
    const QImage pane = window().client()->grab(QRect(10, 10, 160, 120)).toImage();
    EXPECT_EQ(pane.pixelColor(80, 60), QColor(Qt::black));
  }
}

// A PNG of width x height white RGBA pixels, written row by row: small on
// disk, huge decoded.
void WriteWhitePng(const std::string& path, uint32_t width, uint32_t height) {
  std::ofstream out(path, std::ios::binary);
  const auto be32 = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  const auto chunk = [&](const char* type, const std::string& data) {
    std::string c;
    be32(c, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    c += body;
    be32(c, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                        static_cast<uInt>(body.size()))));
    out.write(c.data(), static_cast<std::streamsize>(c.size()));
  };
  out.write("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  be32(header, width);
  be32(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  chunk("IHDR", header);
  z_stream z{};
  deflateInit(&z, 1);
  std::string row(1 + size_t{width} * 4, '\xff');
  row[0] = 0;  // no filter
  std::string compressed(1 << 16, '\0');
  for (uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = reinterpret_cast<Bytef*>(last ? nullptr : row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    std::string data;
    do {
      z.next_out = reinterpret_cast<Bytef*>(compressed.data());
      z.avail_out = static_cast<uInt>(compressed.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      data.append(compressed.data(), compressed.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (!data.empty()) chunk("IDAT", data);
  }
  deflateEnd(&z);
  chunk("IEND", "");
}

// A small file that decodes huge (20000 x 20000 RGBA, 1.6 GB decoded) as
// --picture: the window is up at once, the preview black until the picture
// is ready, then white; meanwhile the receiver lost no audio.
TEST_F(Desktop, AHugePictureIsDecodedWhileTheWindowRuns) {
  const std::string big = dir_ / "big.png";
  WriteWhitePng(big, 20000, 20000);
  ASSERT_LT(std::filesystem::file_size(big), 16u << 20);
  ProgramOptions options;
  options.picture = big;
  QElapsedTimer clock;
  clock.start();
  Start({}, options);
  EXPECT_TRUE(window().isVisible());
  EXPECT_LT(clock.elapsed(), 1000) << "the window is up within 1 s";
  const auto pane = [&] { return window().client()->grab(QRect(10, 10, 160, 120)).toImage(); };
  EXPECT_EQ(pane().pixelColor(80, 60), QColor(Qt::black)) << "black until the picture is ready";
  std::string message;
  QObject context;  // the poll goes with the test
  WhenModalOf(&context, "QMessageBox", [&](QWidget* modal) {
    message = static_cast<QMessageBox*>(modal)->text().toStdString();
    modal->close();
  });
  EXPECT_TRUE(SpinUntil([&] { return pane().pixelColor(80, 60) == QColor(Qt::white) || !message.empty(); },
                        120000));
  EXPECT_EQ(message, "");
  EXPECT_EQ(pane().pixelColor(80, 60), QColor(Qt::white));
  Spin(1200);  // two ticks more: a late tick finds its lap lost only when it comes
  EXPECT_EQ(p().overruns, 0u) << "the receiver lost no audio";
}

// "Видео Установки..." of the picture file: a file chooser; a picture read
// from it is shown, one that cannot be read is reported and the last stays.
TEST_F(Desktop, PictureFileChosenInItsSourceDialog) {
  QImage white(160, 120, QImage::Format_RGB32);
  white.fill(Qt::white);
  const std::string good = dir_ / "white.png";
  ASSERT_TRUE(white.save(QString::fromStdString(good)));
  const std::string bad = dir_ / "not a picture.png";
  testing::WriteBytes(bad, {1, 2, 3});
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  Start();
  const uint32_t picture_item = 151;  // no camera here: after the test card
  Choose(picture_item);
  ASSERT_TRUE(FindItem(bar(), ids::kVideoSource)->isEnabled());
  EXPECT_FALSE(FindItem(bar(), ids::kVideoFormat)->isEnabled());
  const auto pane = [&] { return window().client()->grab(QRect(10, 10, 160, 120)).toImage(); };

  // Answers the file chooser with `file`, and any message box after it.
  std::string message;
  const auto answer = [&](const std::string& file) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, file, &message, tries = 0]() mutable {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* chooser = qobject_cast<QFileDialog*>(modal); chooser && chooser->isVisible()) {
        if (++tries > 300) {  // a chooser that will not take the name fails the test, not hangs it
          ADD_FAILURE() << "the file chooser did not take " << file;
          chooser->reject();
          return;
        }
        // Typed into its name box, as a user would: selectFile() leaves the box
        // alone once it has the focus, and the folder may still be loading.
        if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
          name->setText(QString::fromStdString(file));
        else
          chooser->selectFile(QString::fromStdString(file));
        QMetaObject::invokeMethod(chooser, "accept");  // its Open button
      } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
        message = box->text().toStdString();
        box->accept();
        poll->stop();
        poll->deleteLater();
      }
    });
    poll->start(10);
    return poll;
  };
  QTimer* poll = answer(good);
  Choose(ids::kVideoSource);
  delete poll;
  EXPECT_TRUE(message.empty()) << message;
  ASSERT_TRUE(SpinUntil([&] { return pane().pixelColor(80, 60) == QColor(Qt::white); }, 3000));

  // A FIFO chosen is not opened: the window would wait for its writer.
  const std::string fifo = dir_ / "fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& chosen : {bad, fifo}) {
    SCOPED_TRACE(chosen);
    message.clear();
    answer(chosen);
    Choose(ids::kVideoSource);
    ASSERT_TRUE(SpinUntil([&] { return !message.empty(); }, 5000)) << "the box shows";
    EXPECT_NE(message.find("could not read the picture"), std::string::npos) << message;
    EXPECT_NE(message.find(chosen + ": "), std::string::npos) << message;
    Spin(500);
    EXPECT_EQ(pane().pixelColor(80, 60), QColor(Qt::white)) << "the last picture stays";
  }
  EXPECT_NE(message.find("is a FIFO"), std::string::npos) << message;
}

// The keyboard's way into the menu: F10, or Alt pressed and released
// alone, puts the focus on the menu bar with "Файл" lit (in the highlight
// colour) and no popup open; Esc ends it.
TEST_F(Desktop, F10AndALoneAltLightTheFileMenu) {
  Start();
  QApplication::setActiveWindow(&window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  const auto lit = [&] {  // pixels of "Файл" in the highlight colour
    const QRect item = bar()->actionGeometry(bar()->actions()[0]);
    const QImage pixels = bar()->grab(item).toImage();
    const QRgb highlight = bar()->palette().color(QPalette::Highlight).rgb();
    int n = 0;
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x) n += pixels.pixel(x, y) == highlight;
    return n;
  };
  ASSERT_EQ(lit(), 0);
  const std::function<void()> ways[] = {
      [&] {
        QTest::keyPress(&window(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(&window(), Qt::Key_Alt, Qt::NoModifier);
      },
      [&] { QTest::keyClick(&window(), Qt::Key_F10); },
  };
  for (const auto& way : ways) {
    way();
    Spin(50);
    EXPECT_TRUE(bar()->hasFocus());
    ASSERT_NE(bar()->activeAction(), nullptr);
    EXPECT_EQ(bar()->activeAction()->text(), "&Файл");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "lit, not opened";
    EXPECT_GT(lit(), 100);
    QTest::keyClick(bar(), Qt::Key_Escape);
    Spin(50);
    EXPECT_EQ(bar()->activeAction(), nullptr);
    EXPECT_EQ(lit(), 0);
  }
}

// Answers the next file chooser with `file` as a user types it into its
// name box; the poll goes with `context`.
void AnswerChooser(QObject* context, const std::string& file) {
  auto* poll = new QTimer(context);
  QObject::connect(poll, &QTimer::timeout, [poll, file] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!chooser || !chooser->isVisible()) return;
    if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      name->setText(QString::fromStdString(file));
    else
      chooser->selectFile(QString::fromStdString(file));
    QMetaObject::invokeMethod(chooser, "accept");
    poll->stop();
  });
  poll->start(10);
}

// Every modal dialog and box of the program, open when the program is
// ended by a stop signal's steps, by the close or by "Выход", keyed and
// not: the loop ends with 0 (the dialog ended, nothing it belongs to
// destroyed under it: the sanitizers watch), the close steps ran where
// they belong, and the radio is released, RTS then DTR then the port,
// by a stop signal at once, before the dialog has gone.
TEST_F(Desktop, EndsWhateverModalDialogIsOpen) {
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  const std::string bad = dir_ / "not a picture.png";
  testing::WriteBytes(bad, {1, 2, 3});
  enum class End { stop, close, exit };
  struct Case {
    const char* dialog;
    const char* kind;    // its class
    bool can_key;        // the radio can be keyed while it shows
    bool at_start;       // it shows before the window, inside Start
    std::function<void(Program&)> adjust;  // after the stand-ins are in
    std::function<void(ProgramOptions&)> options;
    std::function<void(QObject* context)> open;  // from the program's loop
  };
  testing::StandInState output;  // outlive the program that uses them
  testing::RecordingSerialPorts serial;
  const auto in = [&](Program& p) { p.open_input = testing::InputOpener(input_); };
  const Case cases[] = {
      {"RX установки", "QDialog", true, false, {}, {}, [&](QObject*) { Choose(ids::kTuning); }},
      {"RX-TX управление", "QDialog", true, false, {}, {}, [&](QObject*) { Choose(ids::kPanel); }},
      {"О программе...", "QDialog", true, false, {}, {}, [&](QObject*) { Choose(ids::kAbout); }},
      {"the picture file's chooser", "QFileDialog", true, false, {}, {}, [&](QObject*) {
         Choose(151);
         Choose(ids::kVideoSource);
       }},
      {"could not read the chosen picture", "QMessageBox", true, false, {}, {},
       [&](QObject* context) {
         Choose(151);
         AnswerChooser(context, bad);
         Choose(ids::kVideoSource);
       }},
      {"could not read the --picture", "QMessageBox", true, false, {},
       [&](ProgramOptions& o) { o.picture = bad; }, [](QObject*) {}},
      {"could not start recording at start", "QMessageBox", false, true,
       [&](Program& p) {
         input_.open_fails = true;
         in(p);
       }, {}, {}},
      {"could not start recording on RX", "QMessageBox", true, false, in, {}, [&](QObject*) {
         Choose(ids::kReceive);
         input_.open_fails = true;
         Choose(ids::kReceive);
       }},
      {"dsinit failed", "QMessageBox", false, false,
       [&](Program& p) {
         output.open_fails = true;
         p.open_output = testing::OutputOpener(output);
       }, {}, [&](QObject*) { Choose(ids::kTransmit); }},
  };
  for (const Case& c : cases) {
    for (const End end : {End::stop, End::close, End::exit}) {
      for (const bool keyed : {false, true}) {
        if (keyed && !c.can_key) continue;
        SCOPED_TRACE(std::string(c.dialog) + (end == End::stop    ? ", stop signal"
                                              : end == End::close ? ", close"
                                                                  : ", Выход") +
                     (keyed ? ", keyed" : ""));
        desktop_.reset();
        input_.open_fails = false;
        input_.position_fails = false;
        output.open_fails = false;
        serial.Take();
        ProgramOptions options;
        if (c.options) c.options(options);
        QObject context;  // the case's polls go with it
        bool ended = false;
        bool released_first = false;
        const auto finish = [&](QWidget* modal) {
          ended = true;
          if (end == End::stop) {
            desktop_->Stop();
            released_first = !p().app.transmitting && modal->isVisible();
          } else if (end == End::close) {
            window().close();
          } else {
            Choose(ids::kExit);
          }
        };
        if (c.at_start) WhenModalOf(&context, c.kind, finish);
        Start([&](Program& p) {
          p.ptt.ports = &serial;
          if (c.adjust) c.adjust(p);
        }, options);
        if (!c.at_start) {
          QTimer::singleShot(0, &context, [&] {
            if (keyed) {
              Choose(ids::kPortCom1);
              Choose(ids::kTransmit);
              ASSERT_TRUE(p().app.transmitting);
            }
            WhenModalOf(&context, c.kind, finish);
            c.open(&context);
          });
        }
        QTimer guard;  // a dialog that never shows or never ends fails the case
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
          ADD_FAILURE() << "still running";
          QCoreApplication::exit(3);
        });
        guard.start(15000);
        EXPECT_EQ(desktop_->Run(), 0);
        guard.stop();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(window().isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // The close steps stop a running receiver; "Выход" has none.
        if (end != End::exit) {
          EXPECT_EQ(p().reader.capture_buffer, nullptr);
        }
        if (keyed && end == End::stop) {
          EXPECT_TRUE(released_first);
        }
        desktop_.reset();
        if (keyed) {
          const std::vector<std::string> calls = serial.Take();
          ASSERT_GE(calls.size(), 5u);
          EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end()),
                    (std::vector<std::string>{"RTS 1", "DTR 1", "RTS 0", "DTR 0", "close /dev/ttyS0"}));
        }
      }
    }
  }
}

// The sum of red, green and blue over the waterfall's newest `rows` rows
// and the columns from `from_hz` to `to_hz`, a pixel's mean: the colour
// scale rises in it from black through blue, cyan and yellow to white.
double Brightness(const QImage& waterfall, int rows, double from_hz, double to_hz) {
  const int top = WaterfallView::kAxisHeight + WaterfallView::kSpectrumHeight;
  double sum = 0;
  int n = 0;
  for (int y = top; y < top + rows; ++y)
    for (int x = static_cast<int>(from_hz / WaterfallView::kHzPerPixel);
         x < static_cast<int>(to_hz / WaterfallView::kHzPerPixel); ++x, ++n) {
      const QRgb c = waterfall.pixel(x, y);
      if (c == WaterfallView::kMarkColour) continue;
      sum += qRed(c) + qGreen(c) + qBlue(c);
    }
  return sum / n;
}

// "--station-window" and the test pattern sent through the in-process card:
// the station window shows the signal's energy between the sync and white
// marks in the waterfall, the marks where the tones are, the status
// receiving with frames counting up and the exact receiver's "—" for the
// tuning; a snapshot goes into the gallery at its own size with its time.
// Closed, the window hides and keeps its place.
TEST_F(Desktop, StationWindowShowsTheSignalTheStatusAndTheGallery) {
  StartWithTheStationWindowAtAFixedTime();
  StationWindow& station = desktop_->station_window();
  ASSERT_TRUE(station.isVisible());
  EXPECT_EQ(station.windowTitle(), "Станция");
  EXPECT_FALSE(station.isModal());
  const std::vector<QLabel*>& values = station.status_values();
  ASSERT_EQ(values.size(), 8u);
  EXPECT_EQ(values[0]->text(), "поиск");
  EXPECT_EQ(station.gallery_caption()->text(),
            QString::fromStdString("Снимков: 0 в " + dir_ / "pictures"));

  Choose(ids::kTestPattern);
  Choose(ids::kTransmit);
  ASSERT_TRUE(SpinUntil([&] { return p().station_core.log.frames >= 6 && values[0]->text() == "приём"; },
                        kPatternWithinMs))
      << values[0]->text().toStdString();
  Spin(1200);  // a second of the signal in the newest rows
  const uint64_t frames = values[1]->text().toULongLong();
  EXPECT_GE(frames, 6u);
  EXPECT_EQ(values[6]->text(), "—");
  EXPECT_EQ(values[7]->text(), "—");
  EXPECT_TRUE(values[4]->text().endsWith(" dBFS")) << values[4]->text().toStdString();

  const QImage waterfall = station.waterfall()->grab().toImage();
  if (const char* keep = std::getenv("MORVANE_STATION_SHOT")) {
    waterfall.save(QString(keep) + "-waterfall.png");
    station.grab().save(QString(keep) + "-window.png");
  }
  ASSERT_EQ(waterfall.size(), QSize(WaterfallView::kWidth, WaterfallView::kHeight));
  const double band = Brightness(waterfall, 8, 1250, 2250);
  const double below = Brightness(waterfall, 8, 100, 900);
  const double above = Brightness(waterfall, 8, 2700, 3000);
  if (std::getenv("MORVANE_TRACE"))
    std::fprintf(stderr, "band %.0f below %.0f above %.0f\n", band, below, above);
  EXPECT_GT(band, below + 60) << band << " " << below;
  EXPECT_GT(band, above + 60) << band << " " << above;
  const int rows_top = WaterfallView::kAxisHeight + WaterfallView::kSpectrumHeight;
  for (const int hz : {1200, 1500, 2300}) {
    EXPECT_EQ(waterfall.pixel(hz / 10, rows_top + 5), WaterfallView::kMarkColour) << hz;
    EXPECT_NE(waterfall.pixel(hz / 10 + 3, rows_top + 5), WaterfallView::kMarkColour) << hz;
  }
  // The spectrum line (the last second's average) stands highest in the
  // band: its green is nearer the strip's top there.
  const auto line_top = [&](int x) {
    for (int y = WaterfallView::kAxisHeight; y < rows_top; ++y)
      if (qGreen(waterfall.pixel(x, y)) > 150 && qRed(waterfall.pixel(x, y)) < 100) return y;
    return rows_top;
  };
  EXPECT_LT(line_top(190), line_top(280));

  // Frames keep counting.
  EXPECT_TRUE(SpinUntil([&] { return values[1]->text().toULongLong() > frames; }, 2000));

  Choose(ids::kSaveSnapshot);
  const QAbstractItemModel* gallery = station.gallery()->model();
  ASSERT_EQ(gallery->rowCount(), 1);
  EXPECT_EQ(gallery->index(0, 0).data().toString(), "2026-12-25 03:00:00Z");
  EXPECT_EQ(gallery->index(0, 0).data(Qt::DecorationRole).value<QImage>().size(), QSize(160, 120));
  EXPECT_EQ(station.gallery_caption()->text(),
            QString::fromStdString("Снимков: 1 в " + dir_ / "pictures"));
  EXPECT_TRUE(station.status_line()->text().startsWith("Сохранён снимок "));

  // Ctrl+S in the station window saves as well; a double click opens the
  // picture, "Открыть папку снимков" the folder, through the desktop.
  QApplication::setActiveWindow(&station);
  QTest::keyClick(&station, Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(gallery->rowCount(), 2);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pictures/2026-12-25/030000Z-2.png"));
  std::vector<std::string> opened;
  station.open_url = [&opened](const QUrl& url) {
    opened.push_back(url.toString().toStdString());
    return true;
  };
  QListView* view = station.gallery();
  const QPoint newest = view->visualRect(gallery->index(0, 0)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, newest);  // a double click's first
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, newest);
  Choose(ids::kOpenPictures);
  const std::vector<std::string> want = {"file://" + dir_ / "pictures/2026-12-25/030000Z-2.png",
                                         "file://" + dir_ / "pictures"};
  EXPECT_EQ(opened, want);
  // Nothing on the desktop to open them: the window says so and why, the
  // folder in a notice that waits for nobody too.
  station.open_url = [](const QUrl&) { return false; };
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, newest);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, newest);
  const QString picture = QString::fromStdString("Снимок " + dir_ / "pictures/2026-12-25/030000Z-2.png" + " не открыт: ");
  EXPECT_TRUE(station.status_line()->text().startsWith(picture)) << station.status_line()->text().toStdString();
  EXPECT_GT(station.status_line()->text().size(), picture.size()) << "no reason";
  Choose(ids::kOpenPictures);
  const QString folder = QString::fromStdString("Папка снимков " + dir_ / "pictures" + " не открыта: ");
  EXPECT_TRUE(station.status_line()->text().startsWith(folder)) << station.status_line()->text().toStdString();
  QMessageBox* notice = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().startsWith(folder))
      notice = box;
  ASSERT_NE(notice, nullptr) << "no notice";
  EXPECT_FALSE(notice->isModal());
  notice->close();

  station.move(40, 260);
  station.close();
  EXPECT_FALSE(station.isVisible());
  EXPECT_TRUE(p().app.transmitting) << "the program goes on";
  Choose(ids::kStationWindow);
  EXPECT_TRUE(station.isVisible());
  EXPECT_EQ(station.pos(), QPoint(40, 260));
  desktop_.reset();

  // The next start finds the earlier run's picture, and the window where
  // it was left.
  ProgramOptions options;
  options.station_window = true;
  Start({}, options);
  StationWindow& again = desktop_->station_window();
  EXPECT_EQ(again.gallery()->model()->rowCount(), 2);
  EXPECT_EQ(again.pos(), QPoint(40, 260));
}

// "Последний снимок": the test pattern received through the in-process
// card is held beside the live view, at ×1 and ×3 in whole pixels, and
// stays after TX off when the live view has only silence to show.
TEST_F(Desktop, LastGoodPictureIsHeldAfterTheSignalEnds) {
  ProgramOptions options;
  options.station_window = true;
  Start({}, options);
  StationWindow& station = desktop_->station_window();
  QLabel* last = station.last_picture();
  EXPECT_TRUE(last->pixmap().isNull()) << "a picture before any reception";
  EXPECT_EQ(last->text(), "снимка ещё нет");
  const RxImage want = DecodedTestPattern();
  const auto shown = [&] { return last->pixmap().toImage(); };
  Choose(ids::kTestPattern);
  Choose(ids::kTransmit);
  double difference = 1e9;
  SpinUntil([&] {
    if (last->pixmap().isNull()) return false;
    difference = BestShiftDifference(shown(), 0, want, kPatternShift, QRect(kPatternShift, 0, 160 - 2 * kPatternShift, 120));
    return difference < kPatternDifference;
  }, kPatternWithinMs);
  EXPECT_LT(difference, kPatternDifference);
  EXPECT_EQ(shown().size(), QSize(160, 120));
  station.last_scale()->setCurrentIndex(2);  // ×3
  const QImage big = shown();
  ASSERT_EQ(big.size(), QSize(480, 360));
  const QImage one = big.scaled(160, 120);
  int wrong = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) wrong += big.pixel(3 * x + dx, 3 * y + dy) != one.pixel(x, y);
  EXPECT_EQ(wrong, 0) << "not whole pixels";

  Choose(ids::kTransmit);  // off: the receiver hears silence
  ASSERT_FALSE(p().app.transmitting);
  const QImage held = shown();
  Spin(4000);
  EXPECT_GT(MeanDifference(ViewPixels(), want), 20.0) << "the live view still shows the pattern";
  EXPECT_EQ(shown(), held);
}

// The gallery's context menu: "Отправить этот снимок" sends the saved
// picture through the picture file driver, and it comes back through the
// in-process card into the view; "Копировать" puts it on the clipboard;
// "Удалить" asks, and only a yes takes it out of the folder and the
// gallery. The chooser of "Picture file" opens in the pictures folder.
TEST_F(Desktop, GalleryMenuSendsCopiesAndDeletesAPicture) {
  QImage picture(160, 120, QImage::Format_Grayscale8);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      picture.setPixel(x, y, x < 60 ? qRgb(255, 255, 255) : y < 60 ? qRgb(40, 40, 40) : qRgb(160, 160, 160));
  std::filesystem::create_directories(dir_ / "pictures/2026-12-25");
  const std::string path = dir_ / "pictures/2026-12-25/010000Z.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(path)));
  ProgramOptions options;
  options.station_window = true;
  Start({}, options);
  StationWindow& station = desktop_->station_window();
  ASSERT_EQ(station.gallery_model()->rowCount(), 1);

  // What the receiver rebuilds from that picture, as the grabber takes it.
  std::vector<uint8_t> bytes;
  platform::ConvertImage(QImage(QString::fromStdString(path)), 160, 120, bytes);
  FrameGrabber grabber;
  GrabWhileSending(grabber, bytes);
  const RxImage want = Decoded(grabber.tx_frame.Latest(), false);

  // "Picture file" chosen by hand: its chooser opens where the pictures are.
  uint32_t picture_item = 0;
  for (uint32_t k = 150; k < 154; ++k)
    if (FindItem(bar(), k) && FindItem(bar(), k)->text().toStdString().substr(3) == "Picture file") picture_item = k;
  ASSERT_NE(picture_item, 0u);
  Choose(picture_item);
  QString chooser_folder;
  testing::WhenModal([&](QWidget* modal) {
    if (auto* chooser = qobject_cast<QFileDialog*>(modal)) chooser_folder = chooser->directory().absolutePath();
    QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
  });
  Choose(ids::kVideoSource);
  EXPECT_EQ(chooser_folder.toStdString(), dir_ / "pictures");
  ASSERT_GT(BestShiftedDifference(ViewPixels(), want, 119), 20.0) << "a black view differs";
  Choose(150);  // back to the first driver: the reply chooses the picture file again

  std::unique_ptr<QMenu> menu(station.GalleryMenu(0));
  std::vector<std::string> items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items.push_back(a->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"Отправить этот снимок", "Открыть", "Показать в папке",
                                             "Копировать", "Удалить"}));
  menu->findChild<QAction*>("send")->trigger();
  const uint32_t item = 150 + static_cast<uint32_t>(p().app.driver_index);
  EXPECT_EQ(FindItem(bar(), item)->text().toStdString().substr(3), "Picture file");
  EXPECT_TRUE(FindItem(bar(), item)->isChecked());
  Choose(ids::kTransmit);
  const double difference = ViewDifferenceWithin(want, 119, kPatternDifference, kPatternWithinMs);
  EXPECT_LT(difference, kPatternDifference);
  Choose(ids::kTransmit);

  menu->findChild<QAction*>("copy")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_Grayscale8), picture);

  std::vector<QString> asked;
  bool answer = false;
  station.confirm_delete = [&](const QString& file) {
    asked.push_back(file);
    return answer;
  };
  menu->findChild<QAction*>("remove")->trigger();
  EXPECT_TRUE(std::filesystem::exists(path)) << "deleted without a yes";
  answer = true;
  menu->findChild<QAction*>("remove")->trigger();
  EXPECT_EQ(asked, (std::vector<QString>{QString::fromStdString(path), QString::fromStdString(path)}));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(station.gallery_model()->rowCount(), 0);
  EXPECT_EQ(station.gallery_caption()->text(), QString::fromStdString("Снимков: 0 в " + dir_ / "pictures"));
}

// The gray the gallery paints for `row`, scrolled to it: a point of the
// thumbnail left of its middle (off the placeholder's cross).
int ShownGray(QListView* view, int row) {
  const QModelIndex index = view->model()->index(row, 0);
  view->scrollTo(index, QAbstractItemView::PositionAtTop);
  const QImage shown = view->viewport()->grab().toImage();
  const QRect rect = view->visualRect(index);
  return qGray(shown.pixel(rect.center().x() - 40, rect.top() + 60));
}

// A folder of two thousand pictures, three more in its newest second: the
// gallery lists every one newest first ("-10" after "-9") and counts them,
// but reads only the thumbnails of the rows it paints. Scrolled through
// every row, each shows its own picture and the cache stays within its
// bound; a picture saved then comes in at the top, its own.
TEST_F(Desktop, GalleryListsEveryPictureNewestFirstAndReadsOnlyTheRowsShown) {
  const std::vector<std::string> written = testing::WriteGalleryPictures(dir_ / "pictures", 2000);
  std::map<std::string, int> level;
  for (size_t k = 0; k < written.size(); ++k) level[written[k]] = testing::GalleryLevel(static_cast<int>(k));
  std::vector<std::string> want(written.rbegin(), written.rend());
  const std::string newest = written.back().substr(0, written.back().size() - 4);
  for (const char* suffix : {"-2", "-9", "-10"}) {
    std::filesystem::copy_file(written.back(), newest + suffix + ".png");
    level[newest + suffix + ".png"] = level[written.back()];
    want.insert(want.begin(), newest + suffix + ".png");
  }
  StartWithTheStationWindowAtAFixedTime();
  StationWindow& station = desktop_->station_window();
  const GalleryModel& gallery = *station.gallery_model();
  ASSERT_EQ(station.gallery()->model(), &gallery);
  EXPECT_EQ(station.gallery_caption()->text(),
            QString::fromStdString("Снимков: 2003 в " + dir_ / "pictures"));
  ASSERT_EQ(gallery.rowCount(), 2003);
  std::vector<std::string> rows;
  for (int row = 0; row < gallery.rowCount(); ++row)
    rows.push_back(gallery.index(row, 0).data(Qt::ToolTipRole).toString().toStdString());
  EXPECT_EQ(rows, want);
  EXPECT_EQ(gallery.index(0, 0).data().toString().toStdString(), "2026-12-23 03:53:13Z-10");
  EXPECT_EQ(gallery.index(2002, 0).data().toString().toStdString(), "2026-12-23 00:00:00Z");

  // Open and painted: the rows on the screen read, not the folder.
  station.gallery()->viewport()->grab();
  EXPECT_GT(gallery.decoded(), 0);
  EXPECT_LT(gallery.decoded(), GalleryModel::kCachedThumbnails);

  int wrong = 0, most_cached = 0;
  std::string first_wrong;
  for (int row = 0; row < gallery.rowCount(); row += 3) {
    const int gray = ShownGray(station.gallery(), row);
    if (gray != level[want[static_cast<size_t>(row)]] && !wrong++)
      first_wrong = std::to_string(row) + " shows " + std::to_string(gray);
    most_cached = std::max(most_cached, gallery.cached());
  }
  EXPECT_EQ(wrong, 0) << first_wrong;
  EXPECT_GE(gallery.decoded(), gallery.rowCount()) << "every row painted on the way";
  EXPECT_LE(most_cached, GalleryModel::kCachedThumbnails);
  EXPECT_GT(most_cached, GalleryModel::kCachedThumbnails / 2) << "the cache in use";

  Choose(ids::kSaveSnapshot);
  const std::string saved = dir_ / "pictures/2026-12-25/030000Z.png";
  ASSERT_EQ(gallery.rowCount(), 2004);
  EXPECT_EQ(gallery.index(0, 0).data(Qt::ToolTipRole).toString().toStdString(), saved);
  EXPECT_EQ(gallery.index(0, 0).data().toString(), "2026-12-25 03:00:00Z");
  EXPECT_EQ(gallery.index(1, 0).data(Qt::ToolTipRole).toString().toStdString(), want[0]);
  EXPECT_EQ(station.gallery_caption()->text(),
            QString::fromStdString("Снимков: 2004 в " + dir_ / "pictures"));
  const QImage file(QString::fromStdString(saved));
  ASSERT_FALSE(file.isNull());
  EXPECT_EQ(ShownGray(station.gallery(), 0), qGray(file.pixel(40, 60)));
  EXPECT_EQ(gallery.index(0, 0).data(Qt::DecorationRole).value<QImage>(), file);
  EXPECT_EQ(ShownGray(station.gallery(), 1), level[want[0]]);
  EXPECT_LE(gallery.cached(), GalleryModel::kCachedThumbnails);
}

// Pictures that cannot be read among good ones, each found broken only
// when its row is painted: each row shows the placeholder with its own
// time and path, and the good rows beside them their own pictures.
TEST_F(Desktop, GalleryShowsAPlaceholderForAPictureThatCannotBeRead) {
  const std::vector<std::string> written = testing::WriteGalleryPictures(dir_ / "pictures", 12);
  const auto truncated = [](const std::string& path) {
    const std::vector<uint8_t> bytes = testing::ReadBytes(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
  };
  struct Case {
    const char* what;
    int k;              // the picture spoilt
    bool after_listing;  // or before the window opens
    std::function<void(const std::string&)> spoil;
  };
  const std::vector<Case> cases = {
      {"not a PNG", 10, false, [](const std::string& path) {
         std::ofstream(path, std::ios::trunc) << "not a picture";
       }},
      {"empty", 8, false, [](const std::string& path) { std::ofstream(path, std::ios::trunc); }},
      {"cut off halfway", 6, false, truncated},
      {"gone since the listing", 4, true, [](const std::string& path) { std::filesystem::remove(path); }},
      {"a FIFO since the listing", 2, true, [](const std::string& path) {
         std::filesystem::remove(path);
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases)
    if (!c.after_listing) c.spoil(written[static_cast<size_t>(c.k)]);
  Start();
  Choose(ids::kStationWindow);
  StationWindow& station = desktop_->station_window();
  const GalleryModel& gallery = *station.gallery_model();
  ASSERT_EQ(gallery.rowCount(), 12);
  ASSERT_LE(gallery.decoded(), 1) << "nothing read but the first row, for the rows' size";
  for (const Case& c : cases)
    if (c.after_listing) c.spoil(written[static_cast<size_t>(c.k)]);

  for (int row = 0; row < 12; ++row) {
    const int k = 11 - row;
    const std::string path = written[static_cast<size_t>(k)];
    const char* broken = nullptr;
    for (const Case& c : cases)
      if (c.k == k) broken = c.what;
    SCOPED_TRACE(std::to_string(row) + " " + (broken ? broken : "good"));
    EXPECT_EQ(gallery.index(row, 0).data(Qt::ToolTipRole).toString().toStdString(), path);
    const std::string name = testing::GalleryName(k);  // "2026-12-23/000014Z.png"
    EXPECT_EQ(gallery.index(row, 0).data().toString().toStdString(),
              name.substr(0, 10) + " " + name.substr(11, 2) + ":" + name.substr(13, 2) + ":" +
                  name.substr(15, 3));
    EXPECT_EQ(ShownGray(station.gallery(), row), broken ? 96 : testing::GalleryLevel(k));
    const QImage thumbnail = gallery.index(row, 0).data(Qt::DecorationRole).value<QImage>();
    if (broken)
      EXPECT_EQ(thumbnail, GalleryModel::Placeholder());
    else
      EXPECT_EQ(thumbnail.pixel(40, 60), qRgb(testing::GalleryLevel(k), testing::GalleryLevel(k),
                                               testing::GalleryLevel(k)));
  }
}

// The marks where the receiver hears the tones: shifted by the offset it
// measures, 10 Hz a pixel; those that fall off the scale are not drawn.
TEST_F(Desktop, WaterfallMarksShiftedByTheMeasuredOffset) {
  WaterfallView view(nullptr);
  const int rows_top = WaterfallView::kAxisHeight + WaterfallView::kSpectrumHeight;
  for (const double offset : {0.0, 100.0, -150.0, 800.0}) {
    view.SetOffset(offset);
    const QImage shown = view.grab().toImage();
    std::vector<int> marks;
    for (int x = 0; x < WaterfallView::kWidth; ++x)
      if (shown.pixel(x, rows_top + 10) == WaterfallView::kMarkColour) marks.push_back(x);
    std::vector<int> want;
    for (const int tone : {1200, 1500, 2300})
      if (tone + offset < 3000) want.push_back(static_cast<int>((tone + offset) / 10));
    EXPECT_EQ(marks, want) << offset;
  }
}

// Whatever dialog the user has open, the tick goes on under it: the input
// that stopped is told in a box that waits for nobody, tried again, and
// once it is back reception goes on and the box has gone, the dialog
// still open.
TEST_F(Desktop, TheInputComesBackWhateverDialogIsOpen) {
  const struct {
    const char* dialog;
    uint32_t item;
  } cases[] = {{"RX установки", ids::kTuning},
               {"RX-TX управление", ids::kPanel},
               {"О программе...", ids::kAbout},
               {"Настройки станции...", ids::kStationSettings}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    input_.position_fails = false;
    Start([&](Program& p) { p.open_input = testing::InputOpener(input_); });
    ASSERT_TRUE(p().app.receiver_running);
    const auto notices = [] {
      std::vector<std::string> open;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
          open.push_back(box->text().toStdString());
      return open;
    };
    // A modal box would hold the tick and this test with it: failed, and
    // clicked at last as by someone back at the desk.
    bool held = false;
    QElapsedTimer box_since;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      held = true;
      if (!box_since.isValid()) box_since.start();
      if (box_since.elapsed() > 4000) box->buttons()[0]->click();
    });
    guard.start(20);
    bool ran = false;
    WhenModal([&](QWidget* dialog) {
      ran = true;
      input_.position_fails = true;  // its position cannot be read any more
      EXPECT_TRUE(SpinUntil([&] { return !p().app.receiver_running; }, 3000));
      EXPECT_TRUE(SpinUntil([&] { return !notices().empty(); }, 1000));
      EXPECT_EQ(notices(), std::vector<std::string>{"the sound input stopped: " + p().input_name});
      EXPECT_EQ(QApplication::activeModalWidget(), dialog) << "the box does not hold the tick";
      input_.position_fails = false;
      EXPECT_TRUE(SpinUntil([&] { return p().app.receiver_running; }, 3500)) << "tried again";
      EXPECT_TRUE(SpinUntil([&] { return notices().empty(); }, 1000));
      EXPECT_TRUE(dialog->isVisible());
      dialog->close();
    });
    Choose(c.item);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(held) << "a modal box held the tick";
    EXPECT_TRUE(p().app.receiver_running);
    desktop_.reset();
  }
}

// A pictures folder that cannot be made (a file where it should be):
// automatic saving, due after 5 s of a reception, gives one "error" box
// naming the folder and the reason, switches itself off, leaves nothing
// behind, and reception goes on. Noise alone (the receiver on, nothing
// sent) saves nothing.
TEST_F(Desktop, AFolderThatCannotBeMadeGivesOneBoxAndReceptionGoesOn) {
  std::ofstream(dir_ / "blocked") << "a file, not a folder\n";
  ProgramOptions options;
  options.pictures = dir_ / "blocked/Morvane";
  options.autosave = true;
  Start([](Program& prog) { prog.station_core.autosave_seconds = 5; }, options);
  ASSERT_TRUE(FindItem(bar(), ids::kAutosave)->isChecked());
  Spin(3500);
  EXPECT_GT(p().station_core.log.frames, 2u) << "frames end by their line count";
  EXPECT_EQ(RecentSyncs(p().station_core.log), 0);

  Choose(ids::kTestPattern);
  Choose(ids::kTransmit);
  std::vector<std::string> boxes;
  uint64_t frames_at_box = 0;
  bool modal = false;
  // None so far: the box below is the only one, and it waits for nobody:
  // reception goes on with it open, nothing clicked.
  std::set<QWidget*> seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && seen.insert(w).second) {
        boxes.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        frames_at_box = p().station_core.log.frames;
      }
    // A modal one would hold the tick: failed, and clicked.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      modal = true;
      box->buttons()[0]->click();
    }
  });
  poll.start(10);
  ASSERT_TRUE(SpinUntil([&] { return !boxes.empty(); }, kPatternWithinMs + 8000));
  EXPECT_TRUE(SpinUntil([&] { return p().station_core.log.frames > frames_at_box + 2; }, 3000))
      << "reception goes on";
  EXPECT_FALSE(modal);
  Spin(6000);  // another interval
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("error: could not save the picture in " + dir_ / "blocked/Morvane: ", 0), 0u)
      << boxes[0];
  EXPECT_FALSE(FindItem(bar(), ids::kAutosave)->isChecked());
  EXPECT_TRUE(p().app.receiver_running);
  // Nothing made beside the file in the way; of XDG_CONFIG_HOME only the
  // program's own folder counts (libpulse may keep its runtime link there).
  std::vector<std::string> made = testing::NamesIn(dir_.path);
  std::erase(made, "config");
  EXPECT_EQ(made, std::vector<std::string>{"blocked"});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "blocked/Morvane"));
}

}  // namespace
}  // namespace morvane
