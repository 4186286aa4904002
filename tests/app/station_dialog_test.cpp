// "Настройки станции..." in the desktop program, offscreen: where it sits in
// the menu, what OK keeps and puts in use, what Esc leaves, and the PTT test
// against a real rigctld.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/station_dialog.h"
#include "support/late_rig.h"
#include "support/qt_app.h"
#include "support/rigctld.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using testing::WhenModal;

// Finds a widget by its object name and its class together, so a widget of another class under the
// same name counts as not found.
template <typename W>
W* Field(QWidget* dialog, const char* name) {
  W* w = dialog->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

class StationDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::App();
    std::filesystem::current_path(dir_.path);
    ProgramOptions options;
    options.loopback = true;
    options.callsign = kDefaultCallsign;
    desktop_ = std::make_unique<morvane::Desktop>(options);
    desktop_->set_station({}, [this](const StationConfig& c) {
      saves_.push_back(c);
      return save_error_;
    });
    desktop_->Start();
  }
  void TearDown() override {
    desktop_.reset();
    std::filesystem::current_path(old_cwd_);
  }
  Program& p() { return desktop_->program(); }
  QAction* Item(uint32_t id) {
    for (QAction* a : desktop_->window().menuBar()->findChildren<QAction*>())
      if (!a->isSeparator() && !a->menu() && a->data().toUInt() == id) return a;
    return nullptr;
  }
  // Opens the dialog, lets `step` fill it in and end it.
  void Open(const std::function<void(QWidget*)>& step) {
    bool ran = false;
    WhenModal([&](QWidget* d) {
      ran = true;
      step(d);
    });
    ASSERT_NE(Item(ids::kStationSettings), nullptr);
    Item(ids::kStationSettings)->trigger();
    EXPECT_TRUE(ran);
  }
  static void FillIn(QWidget* d) {
    Field<QLineEdit>(d, "callsign")->setText("DL0ABC");
    Field<QCheckBox>(d, "callsign_on_picture")->setChecked(true);
    Field<QCheckBox>(d, "cw_id")->setChecked(true);
    Field<QSpinBox>(d, "cw_wpm")->setValue(31);  // held at the top of the range
    Field<QSpinBox>(d, "cw_tone_hz")->setValue(1000);
    Field<QComboBox>(d, "ptt1_method")->setCurrentIndex(2);  // rigctld
    Field<QLineEdit>(d, "ptt1_host")->setText("127.0.0.1");
    Field<QSpinBox>(d, "ptt1_port")->setValue(4533);
    Field<QSpinBox>(d, "delay")->setValue(300);
    Field<QComboBox>(d, "receiver")->setCurrentIndex(1);
    Field<QSpinBox>(d, "average")->setValue(4);
    Field<QSpinBox>(d, "squelch")->setValue(9);
  }

  testing::TempDir dir_;
  std::filesystem::path old_cwd_ = std::filesystem::current_path();
  std::unique_ptr<morvane::Desktop> desktop_;
  std::vector<StationConfig> saves_;
  std::string save_error_;
};

TEST_F(StationDialogTest, SitsInTheStationMenuBeforeInfo) {
  QMenuBar* bar = desktop_->window().menuBar();
  QStringList popups;
  for (QAction* a : bar->actions()) popups << a->text();
  EXPECT_EQ(popups, (QStringList{"&Файл", "Установки", "Станция", "&Инфо"}));
  QAction* item = Item(ids::kStationSettings);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Настройки станции...");
  EXPECT_TRUE(item->isEnabled());
}

// Esc and "Отмена" change and save nothing; OK saves what was changed and
// puts it in use: the call sign in the About box at once, COM1 keyed by
// rigctld at the next TX, the receiver at the next start.
TEST_F(StationDialogTest, OkSavesAndUsesWhatChangedEscChangesNothing) {
  Open([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Настройки станции");
    EXPECT_EQ(Field<QLineEdit>(d, "callsign")->text(), "N0CALL");
    EXPECT_EQ(Field<QComboBox>(d, "ptt1_method")->currentIndex(), 0);
    EXPECT_EQ(Field<QComboBox>(d, "ptt1_serial")->currentText(), "/dev/ttyS0");
    EXPECT_EQ(Field<QComboBox>(d, "ptt2_serial")->currentText(), "/dev/ttyS1");
    EXPECT_FALSE(Field<QSpinBox>(d, "average")->isEnabled());
    // "Порог записи" in dB of SNR, 0 to 15; typed beyond, it stays within.
    QSpinBox* squelch = Field<QSpinBox>(d, "squelch");
    EXPECT_EQ(squelch->value(), kSquelchDefaultDb);
    EXPECT_EQ(squelch->text(), "6 дБ");
    squelch->selectAll();
    QTest::keyClicks(squelch, "40");
    EXPECT_EQ(squelch->value(), 4);
    squelch->selectAll();
    QTest::keyClicks(squelch, "-3");
    EXPECT_GE(squelch->value(), 0);
    FillIn(d);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  Open([](QWidget* d) {
    FillIn(d);
    Field<QAbstractButton>(d, "cancel")->click();
  });
  EXPECT_TRUE(saves_.empty());
  EXPECT_EQ(p().callsign, "N0CALL");
  EXPECT_EQ(p().grabber.picture_text, "");
  EXPECT_EQ(p().ptt.port_names.com1_rig, std::nullopt);

  Open([](QWidget* d) {
    EXPECT_EQ(Field<QLineEdit>(d, "callsign")->text(), "N0CALL") << "Esc kept nothing";
    FillIn(d);
    Field<QAbstractButton>(d, "ok")->click();
  });
  ASSERT_EQ(saves_.size(), 1u);
  StationConfig want;
  want.ptt1 = "rigctld:127.0.0.1:4533";
  want.ptt_delay_ms = 300;
  want.callsign = "DL0ABC";
  want.callsign_on_picture = true;
  want.cw_id = true;
  want.cw_wpm = 30;
  want.cw_tone_hz = 1000;
  want.receiver = ReceiverKind::enhanced;
  want.average_frames = 4;
  want.squelch_db = 9;
  EXPECT_EQ(saves_[0], want) << "COM2 and the sound untouched, so not saved";
  EXPECT_EQ(p().station_core.log.squelch_db, 9) << "the squelch at once";
  EXPECT_EQ(p().callsign, "DL0ABC");
  EXPECT_EQ(p().grabber.picture_text, "%call") << "on the sent picture from now on";
  EXPECT_EQ(p().grabber.text_callsign, "DL0ABC");
  EXPECT_EQ(p().ptt.port_names.com1_rig,
            (platform::RigAddress{platform::kRigctldModel, "127.0.0.1:4533", 0}));
  EXPECT_EQ(p().ptt_delay_ms, 300);
  EXPECT_TRUE(p().station_in_use.cw_id) << "the next TX off sends the ID";
  EXPECT_EQ(p().rx.kind(), ReceiverKind::exact) << "the receiver changes at the next start";

  // Shown again as chosen; an ADDRESS that does not read keeps the dialog open.
  Open([](QWidget* d) {
    EXPECT_EQ(Field<QComboBox>(d, "ptt1_method")->currentIndex(), 2);
    EXPECT_EQ(Field<QSpinBox>(d, "ptt1_port")->value(), 4533);
    EXPECT_EQ(Field<QComboBox>(d, "receiver")->currentIndex(), 1);
    EXPECT_EQ(Field<QSpinBox>(d, "squelch")->value(), 9);
    Field<QComboBox>(d, "ptt2_serial")->setCurrentText("");
    bool warned = false;
    WhenModal([&warned](QWidget* box) {
      warned = true;
      EXPECT_NE(box->findChild<QLabel*>("qt_msgbox_label")->text().indexOf("COM2 'serial:': no device"),
                -1);
      box->close();
    });
    Field<QAbstractButton>(d, "ok")->click();
    QTest::qWait(100);
    EXPECT_TRUE(warned);
    EXPECT_TRUE(d->isVisible());
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_EQ(saves_.size(), 1u);
}

// The page "MQTT": the broker's URL, the credentials file's path and the CA
// file saved as typed; a URL that does not read keeps the dialog open,
// naming it; left empty, nothing of publishing is saved.
TEST_F(StationDialogTest, MqttPageSavesTheBrokerAndRefusesAUrlThatDoesNotRead) {
  Open([](QWidget* d) {
    EXPECT_EQ(Field<QLineEdit>(d, "mqtt_url")->text(), "");
    Field<QLineEdit>(d, "callsign")->setText("DL0ABC");
    Field<QAbstractButton>(d, "ok")->click();
  });
  ASSERT_EQ(saves_.size(), 1u);
  EXPECT_EQ(saves_[0].mqtt_url, "");
  Open([](QWidget* d) {
    Field<QLineEdit>(d, "mqtt_url")->setText("http://broker");
    std::string said;
    WhenModal([&said](QWidget* box) {
      said = box->findChild<QLabel*>("qt_msgbox_label")->text().toStdString();
      box->close();
    });
    Field<QAbstractButton>(d, "ok")->click();
    QTest::qWait(100);
    EXPECT_NE(said.find("'http://broker' is not a broker URL"), std::string::npos) << said;
    EXPECT_TRUE(d->isVisible());
    Field<QLineEdit>(d, "mqtt_url")->setText(" mqtts://broker.example.org ");
    Field<QLineEdit>(d, "mqtt_credentials")->setText("/home/op/.config/morvane/mqtt-credentials");
    Field<QLineEdit>(d, "mqtt_cafile")->setText("/home/op/ca.crt");
    Field<QAbstractButton>(d, "ok")->click();
  });
  ASSERT_EQ(saves_.size(), 2u);
  EXPECT_EQ(saves_[1].mqtt_url, "mqtts://broker.example.org");
  EXPECT_EQ(saves_[1].mqtt_credentials, "/home/op/.config/morvane/mqtt-credentials");
  EXPECT_EQ(saves_[1].mqtt_cafile, "/home/op/ca.crt");
  EXPECT_EQ(p().station_in_use.mqtt_url, "mqtts://broker.example.org");
  Open([](QWidget* d) {
    EXPECT_EQ(Field<QLineEdit>(d, "mqtt_url")->text(), "mqtts://broker.example.org");
    QTest::keyClick(d, Qt::Key_Escape);
  });
}

TEST_F(StationDialogTest, SettingsThatCannotBeSavedAreSaidAndStillUsed) {
  save_error_ = "the station settings could not be written to /x/station.ini: no permission";
  std::string box;
  // `box` belongs to the test and not to the step, so it can be compared after the dialog has
  // ended.
  Open([&box](QWidget* d) {
    Field<QLineEdit>(d, "callsign")->setText("G0XYZ");
    WhenModal([&box](QWidget* b) {
      box = b->findChild<QLabel*>("qt_msgbox_label")->text().toStdString();
      b->close();
    });
    Field<QAbstractButton>(d, "ok")->click();
  });
  EXPECT_EQ(box, save_error_);
  EXPECT_EQ(p().callsign, "G0XYZ");
}

// "Проверить PTT" keys the port as the dialog has it for a second and says
// what came of it: a rigctld keyed and released, one that is not there.
TEST_F(StationDialogTest, TestPttKeysForASecondAndSaysWhatHappened) {
  testing::Rigctld rigctld;
  ASSERT_TRUE(rigctld.Start());
  const int nobody = testing::Rigctld::FreePort();
  Open([&](QWidget* d) {
    Field<QComboBox>(d, "ptt2_method")->setCurrentIndex(2);
    Field<QSpinBox>(d, "ptt2_port")->setValue(rigctld.port());
    QLabel* report = Field<QLabel>(d, "ptt2_report");
    QAbstractButton* test = Field<QAbstractButton>(d, "ptt2_test");
    // Off the dialog's thread: the click returns at once, the dialog says
    // it is keying and goes on (the buttons grayed) until the report.
    const auto run = [&] {
      const auto begin = std::chrono::steady_clock::now();
      test->click();
      EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
      EXPECT_EQ(report->text().toStdString(), "ключ нажат…");
      EXPECT_FALSE(test->isEnabled());
      EXPECT_TRUE(QTest::qWaitFor([&] { return test->isEnabled(); }, 10000));
      return std::chrono::steady_clock::now() - begin;
    };
    EXPECT_GE(run(), std::chrono::milliseconds(1000));
    EXPECT_EQ(Field<QLabel>(d, "ptt2_report")->text().toStdString(),
              "PTT rigctld на 127.0.0.1:" + std::to_string(rigctld.port()) +
                  ": ключ нажат на 1 с и отпущен");
    EXPECT_EQ(rigctld.Ptt(), "0");
    Field<QSpinBox>(d, "ptt2_port")->setValue(nobody);
    run();
    EXPECT_EQ(Field<QLabel>(d, "ptt2_report")->text().toStdString().rfind(
                  "не удаётся открыть трансивер PTT rigctld на 127.0.0.1:" + std::to_string(nobody) + ": ", 0),
              0u)
        << Field<QLabel>(d, "ptt2_report")->text().toStdString();
    // A serial device that is not there: said in the window's words, the
    // device named.
    const std::string missing = dir_ / "no-such-tty";
    Field<QComboBox>(d, "ptt2_method")->setCurrentIndex(0);
    Field<QComboBox>(d, "ptt2_serial")->setCurrentText(QString::fromStdString(missing));
    run();
    EXPECT_EQ(Field<QLabel>(d, "ptt2_report")->text().toStdString(),
              "не удаётся открыть порт PTT " + missing + ": нет такого устройства");
    // A rigctld that never answers: Hamlib's own timeout or ours, which
    // comes first, in the window's words around it.
    testing::SilentRig silent;
    ASSERT_TRUE(silent.listening());
    Field<QComboBox>(d, "ptt2_method")->setCurrentIndex(2);
    Field<QSpinBox>(d, "ptt2_port")->setValue(silent.port());
    run();
    const std::string said = Field<QLabel>(d, "ptt2_report")->text().toStdString();
    const std::string rig = "rigctld на 127.0.0.1:" + std::to_string(silent.port());
    EXPECT_EQ(said.rfind("не удаётся открыть трансивер PTT " + rig + ": ", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(": трансивер не ответил за 3 с (rigctld там запущен?)") ||
                said.ends_with(": Communication timed out (rigctld там запущен?)"))
        << said;
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_TRUE(saves_.empty());
}

// With the transmitter on the test would key what it keys: grayed, and
// the tool tip says why.
TEST_F(StationDialogTest, TestPttIsGrayedDuringTxAndSaysWhy) {
  p().app.transmitting = true;
  Open([](QWidget* d) {
    for (const char* name : {"ptt1_test", "ptt2_test"}) {
      QAbstractButton* test = Field<QAbstractButton>(d, name);
      EXPECT_FALSE(test->isEnabled()) << name;
      EXPECT_EQ(test->toolTip().toStdString(),
                "Недоступно во время передачи: ключом управляет передатчик");
    }
    QTest::keyClick(d, Qt::Key_Escape);
  });
  p().app.transmitting = false;
}

}  // namespace
}  // namespace morvane
