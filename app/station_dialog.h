#pragma once
#include <QDialog>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "app/station_config.h"
#include "platform/hamlib/hamlib_rigs.h"
#include "platform/sound_input.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QStackedWidget;
class QTimer;

namespace morvane {

// What "Настройки станции..." offers to choose from, and how it tries things.
struct StationChoices {
  bool loopback = false;             // no devices to choose: the card inside the program
  std::vector<std::string> inputs;   // the system's devices by name, "default" not among them
  std::vector<std::string> outputs;
  // Opens an input by name ("" the default) for the live level.
  std::function<platform::SoundInputOpener(const std::string& name)> input_opener;
  std::vector<std::string> serial_devices;
  std::vector<platform::RigModel> rig_models;
  // Keys port item 1 or 2 as the ADDRESS says for a second, releases it and
  // says what happened; unset while the transmitter runs.
  // Run off the dialog's thread, the dialog going on meanwhile.
  std::function<std::string(int port, const std::string& address)> test_ptt;
  bool transmitting = false;  // why test_ptt is unset, for the button's tool tip
};

// The dialog: the pages "Звук", "PTT", "Станция", "Приём", with OK and
// "Отмена" (Esc). It changes nothing itself: Chosen() is read after OK.
// Each field has an object name for tests: input, output, level,
// ptt1_method, ptt1_serial, ptt1_model, ptt1_rig_device, ptt1_baud,
// ptt1_host, ptt1_port, ptt1_test, ptt1_report (likewise ptt2_), delay,
// callsign, callsign_on_picture, picture_text, picture_corner, cw_id, cw_wpm, cw_tone_hz, receiver,
// average, squelch; on the page "MQTT" after them: mqtt_url, mqtt_credentials, mqtt_cafile.
class StationDialog : public QDialog {
 public:
  StationDialog(const StationConfig& shown, StationChoices choices, QWidget* parent);
  ~StationDialog() override;

  StationConfig Chosen() const;

  // OK: a PTT ADDRESS that does not read keeps the dialog open, saying why.
  void accept() override;

 private:
  struct Port {
    QComboBox* method = nullptr;
    QStackedWidget* pages = nullptr;
    QComboBox* serial = nullptr;
    QComboBox* model = nullptr;
    QComboBox* rig_device = nullptr;
    QComboBox* baud = nullptr;
    QLineEdit* host = nullptr;
    QSpinBox* port = nullptr;
    QLabel* report = nullptr;
    QPushButton* test = nullptr;
  };
  // "Проверить PTT" on a thread of its own: what it says once done.
  struct PttTest {
    std::thread thread;
    std::mutex mutex;
    bool done = false;  // under mutex, as is report
    std::string report;
    int port = 0;
  };
  void StartPttTest(int number);
  void WatchPttTest();
  QWidget* SoundPage();
  QWidget* PttPage(const StationConfig& shown);
  QWidget* PortBox(int number, const std::string& address);
  std::string AddressOf(const Port& port) const;
  void WatchInput();
  void ShowLevel();

  StationConfig shown_;
  StationChoices choices_;
  QComboBox* input_ = nullptr;
  QComboBox* output_ = nullptr;
  QProgressBar* level_ = nullptr;
  Port ports_[2];
  QSpinBox* delay_ = nullptr;
  QLineEdit* callsign_ = nullptr;
  QCheckBox* on_picture_ = nullptr;
  QLineEdit* picture_text_ = nullptr;
  QComboBox* corner_ = nullptr;
  QCheckBox* cw_id_ = nullptr;
  QSpinBox* cw_wpm_ = nullptr;
  QSpinBox* cw_tone_ = nullptr;
  QComboBox* receiver_ = nullptr;
  QSpinBox* average_ = nullptr;
  QSpinBox* squelch_ = nullptr;
  QLineEdit* mqtt_url_ = nullptr;
  QLineEdit* mqtt_credentials_ = nullptr;
  QLineEdit* mqtt_cafile_ = nullptr;
  QTimer* level_timer_ = nullptr;
  std::unique_ptr<platform::SoundInput> watched_;
  std::unique_ptr<platform::CaptureBuffer> capture_;
  std::unique_ptr<PttTest> ptt_test_;
  QTimer* ptt_timer_ = nullptr;
};

}  // namespace morvane
