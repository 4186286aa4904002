/*
 * Builds the settings dialog from a StationConfig, with pages for sound, PTT, station, reception
 * and MQTT, and reads the widgets back into a StationConfig in Chosen. While it is open, it
 * captures from the selected input and a timer turns the newest samples into a level bar. A PTT
 * test runs on a thread of its own, and a second timer polls for its report, so widgets are
 * touched only on the dialog's thread. accept checks the PTT addresses and the MQTT URL before it
 * lets the dialog close. The input device, the capture buffer and the test thread belong to the
 * dialog and are ended in its destructor.
 */
#include "app/station_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/resources.h"
#include "app/translation.h"
#include "common/audio_format.h"
#include "frontend/errors.h"
#include "frontend/mqtt_options.h"
#include "frontend/ptt_port.h"
#include "rx/enhanced_receiver.h"

namespace morvane {
namespace {

const StationSettingsTexts& T = kStationSettingsTexts;

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr uint32_t kLevelBufferBytes = 4096;
// One sample is one byte here, so a tenth of the sample rate is 0.1 s of sound. The window must
// stay smaller than the capture buffer, or ShowLevel's start position would be wrong.
constexpr uint32_t kLevelWindowBytes = kSampleRate / 10;  // the last 0.1 s
constexpr int kLevelPeriodMs = 100;
constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The values are indexes: the method list and the stacked pages in PortBox must be filled in this
// same order, and AddressOf switches on them.
enum Method { kSerial, kHamlib, kRigctld };

// A device list with "default" first; the item's data is the name the
// program takes ("" for the default).
QComboBox* DeviceList(const std::vector<std::string>& names, const std::string& chosen) {
  // The box is made without a parent; the layout it is added to later gives it one, and with it an
  // owner.
  auto* box = new QComboBox;
  box->addItem(T.default_device, QString());
  for (const std::string& name : names) box->addItem(Q(name), Q(name));
  // The search goes by the item's data, so an empty `chosen` finds the default entry at index 0
  // whatever its label says.
  int index = box->findData(Q(chosen));
  if (index < 0) {  // saved, but not there now: shown, so OK keeps it unless changed
    box->addItem(Q(chosen), Q(chosen));
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
  return box;
}

QComboBox* SerialList(const std::vector<std::string>& devices, const std::string& chosen) {
  auto* box = new QComboBox;
  box->setEditable(true);  // a device not listed can be typed
  for (const std::string& d : devices) box->addItem(Q(d));
  box->setCurrentText(Q(chosen));
  return box;
}

}  // namespace

StationDialog::StationDialog(const StationConfig& shown, StationChoices choices, QWidget* parent)
    : QDialog(parent), shown_(shown), choices_(std::move(choices)) {
  setWindowTitle(Tr(T.caption));
  auto* tabs = new QTabWidget;
  tabs->addTab(SoundPage(), Tr(T.sound));
  tabs->addTab(PttPage(shown), Tr(T.ptt));

  auto* station = new QWidget;
  auto* station_form = new QFormLayout(station);
  callsign_ = new QLineEdit(Q(shown.callsign));
  callsign_->setObjectName("callsign");
  callsign_->setMaxLength(16);
  station_form->addRow(Tr(T.callsign), callsign_);
  on_picture_ = new QCheckBox(Tr(T.callsign_on_picture));
  on_picture_->setObjectName("callsign_on_picture");
  on_picture_->setChecked(shown.callsign_on_picture);
  station_form->addRow(on_picture_);
  picture_text_ = new QLineEdit(Q(shown.picture_text));
  picture_text_->setObjectName("picture_text");
  picture_text_->setMaxLength(64);
  picture_text_->setToolTip(Tr(T.picture_text_hint));
  station_form->addRow(Tr(T.picture_text), picture_text_);
  corner_ = new QComboBox;
  corner_->setObjectName("picture_corner");
  for (const char* name : {T.lower_left, T.lower_right, T.upper_left, T.upper_right})
    corner_->addItem(Tr(name));
  // The index stands for the TextCorner value, and Chosen casts it back, so the four labels above
  // must keep the order of the enum.
  corner_->setCurrentIndex(static_cast<int>(shown.text_corner));
  station_form->addRow(Tr(T.picture_corner), corner_);
  cw_id_ = new QCheckBox(Tr(T.cw_id));
  cw_id_->setObjectName("cw_id");
  cw_id_->setChecked(shown.cw_id);
  cw_id_->setToolTip(Tr(T.cw_id_hint));
  station_form->addRow(cw_id_);
  cw_wpm_ = new QSpinBox;
  cw_wpm_->setObjectName("cw_wpm");
  cw_wpm_->setRange(kCwMinWpm, kCwMaxWpm);
  cw_wpm_->setValue(shown.cw_wpm);
  station_form->addRow(Tr(T.cw_wpm), cw_wpm_);
  cw_tone_ = new QSpinBox;
  cw_tone_->setObjectName("cw_tone_hz");
  // The range has to be set before the value: a new QSpinBox runs from 0 to 99 and setValue
  // clamps, so a tone of 1000 set first would become 99.
  cw_tone_->setRange(kCwMinToneHz, kCwMaxToneHz);
  cw_tone_->setSingleStep(50);
  cw_tone_->setValue(shown.cw_tone_hz);
  station_form->addRow(Tr(T.cw_tone), cw_tone_);
  tabs->addTab(station, Tr(T.station));

  auto* reception = new QWidget;
  auto* reception_form = new QFormLayout(reception);
  receiver_ = new QComboBox;
  receiver_->setObjectName("receiver");
  receiver_->addItem(Tr(T.exact));
  receiver_->addItem(Tr(T.enhanced));
  // Index 0 is the exact receiver and 1 the enhanced one; the handler below and Chosen rely on
  // these positions.
  receiver_->setCurrentIndex(shown.receiver == ReceiverKind::enhanced ? 1 : 0);
  reception_form->addRow(Tr(T.receiver), receiver_);
  average_ = new QSpinBox;
  average_->setObjectName("average");
  average_->setRange(1, kMaxAverageFrames);
  average_->setValue(shown.average_frames);
  average_->setEnabled(shown.receiver == ReceiverKind::enhanced);
  reception_form->addRow(Tr(T.average), average_);
  reception_form->addRow(new QLabel(Tr(T.next_start)));
  squelch_ = new QSpinBox;
  squelch_->setObjectName("squelch");
  squelch_->setRange(kSquelchMinDb, kSquelchMaxDb);
  squelch_->setValue(shown.squelch_db);
  squelch_->setSuffix(" " + Tr(kStationTexts.db));
  squelch_->setToolTip(Tr(T.squelch_hint));
  reception_form->addRow(Tr(T.squelch), squelch_);
  // Averaging applies to the enhanced receiver only, so going back to exact resets it to 1. The
  // connection is made after the initial values are set, so filling in the page does not trigger
  // it.
  QObject::connect(receiver_, &QComboBox::currentIndexChanged, this, [this](int index) {
    average_->setEnabled(index == 1);
    if (index == 0) average_->setValue(1);
  });
  tabs->addTab(reception, Tr(T.reception));

  // Publishing over MQTT: a page of its own after the others.
  auto* mqtt = new QWidget;
  auto* mqtt_form = new QFormLayout(mqtt);
  const auto path_field = [](const std::string& text, const char* name, const char* hint) {
    auto* field = new QLineEdit(Q(text));
    field->setObjectName(name);
    field->setToolTip(Tr(hint));
    return field;
  };
  mqtt_url_ = path_field(shown.mqtt_url, "mqtt_url", T.mqtt_url_hint);
  mqtt_form->addRow(Tr(T.mqtt_url), mqtt_url_);
  mqtt_credentials_ = path_field(shown.mqtt_credentials, "mqtt_credentials", T.mqtt_credentials_hint);
  mqtt_form->addRow(Tr(T.mqtt_credentials), mqtt_credentials_);
  mqtt_cafile_ = path_field(shown.mqtt_cafile, "mqtt_cafile", T.mqtt_cafile_hint);
  mqtt_form->addRow(Tr(T.mqtt_cafile), mqtt_cafile_);
  mqtt_form->addRow(new QLabel(Tr(T.mqtt_next_start)));
  tabs->addTab(mqtt, T.mqtt);

  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(T.ok, QDialogButtonBox::AcceptRole);
  ok->setObjectName("ok");
  ok->setDefault(true);
  buttons->addButton(Tr(T.cancel), QDialogButtonBox::RejectRole)->setObjectName("cancel");
  // accept is virtual, so this pointer to QDialog's member still calls StationDialog::accept with
  // its checks.
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);

  // WatchInput stops and starts this timer, so it must exist before the first call. SoundPage
  // connects the input list only after its index is set, so filling the list makes no earlier
  // call.
  level_timer_ = new QTimer(this);
  QObject::connect(level_timer_, &QTimer::timeout, this, [this] { ShowLevel(); });
  WatchInput();
  // In loopback SoundPage returns before it creates the input list, and input_ stays null.
  if (input_) input_->setFocus();
}

StationDialog::~StationDialog() {
  // The test thread writes into *ptt_test_, so it has to finish before that is freed; destroying a
  // std::thread that is still joinable would also end the program. Closing the dialog during a
  // test therefore waits here.
  if (ptt_test_ && ptt_test_->thread.joinable()) ptt_test_->thread.join();  // a second, or a rig's bound
  capture_.reset();  // before the device it came from
  watched_.reset();
}

QWidget* StationDialog::SoundPage() {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  // Without device lists the page is a single label. WatchInput and Chosen test for the missing
  // widgets, so keep those tests if this branch changes.
  if (choices_.loopback) {
    form->addRow(new QLabel(Tr(T.loopback)));
    return page;
  }
  input_ = DeviceList(choices_.inputs, shown_.audio_in);
  input_->setObjectName("input");
  level_ = new QProgressBar;
  level_->setObjectName("level");
  level_->setRange(0, 100);
  level_->setValue(0);
  level_->setTextVisible(false);
  level_->setToolTip(Tr(T.level));
  level_->setMaximumWidth(80);
  auto* input_row = new QHBoxLayout;
  input_row->addWidget(input_, 1);
  input_row->addWidget(level_);
  form->addRow(Tr(T.input), input_row);
  output_ = DeviceList(choices_.outputs, shown_.audio_out);
  output_->setObjectName("output");
  form->addRow(Tr(T.output), output_);
  QObject::connect(input_, &QComboBox::currentIndexChanged, this, [this] { WatchInput(); });
  return page;
}

QWidget* StationDialog::PttPage(const StationConfig& shown) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(PortBox(1, shown.ptt1));
  layout->addWidget(PortBox(2, shown.ptt2));
  auto* form = new QFormLayout;
  delay_ = new QSpinBox;
  delay_->setObjectName("delay");
  delay_->setRange(0, kMaxPttDelayMs);
  delay_->setSingleStep(50);
  delay_->setValue(shown.ptt_delay_ms);
  form->addRow(Tr(T.delay), delay_);
  layout->addLayout(form);
  return page;
}

QWidget* StationDialog::PortBox(int number, const std::string& address_text) {
  // Ports are numbered from 1 and stored from 0. The widgets are kept in this entry so that
  // AddressOf and the PTT test can find them after the box is built.
  Port& port = ports_[number - 1];
  const std::string prefix = "ptt" + std::to_string(number) + "_";
  // Object names carry the port, so the two boxes do not clash: the baud list of port 2 is
  // "ptt2_baud".
  auto name = [&prefix](QWidget* w, const char* field) {
    w->setObjectName(Q(prefix + field));
    return w;
  };
  PttAddress address;
  try {
    address = frontend::ParsePttAddress("", address_text);
  } catch (const frontend::UsageError&) {
    // An address that does not parse is shown as a serial device: the port's default name, with no
    // rig set.
    address.device = number == 1 ? "/dev/ttyS0" : "/dev/ttyS1";
  }

  auto* box = new QGroupBox(number == 1 ? "COM1" : "COM2");
  auto* form = new QFormLayout(box);
  port.method = new QComboBox;
  name(port.method, "method");
  port.method->addItem(Tr(T.serial));
  port.method->addItem(Tr(T.hamlib));
  port.method->addItem(Tr(T.rigctld));
  form->addRow(Tr(T.method), port.method);
  port.pages = new QStackedWidget;

  auto* serial = new QWidget;
  auto* serial_form = new QFormLayout(serial);
  port.serial = SerialList(choices_.serial_devices, address.rig ? "" : address.device);
  name(port.serial, "serial");
  serial_form->addRow(Tr(T.device), port.serial);
  port.pages->addWidget(serial);

  // A rigctld connection is stored as a rig with a model number of its own, so `rig` alone does
  // not tell the two rig pages apart. That model is left out of the Hamlib list below because it
  // has its own page.
  const bool rigctld = address.rig && address.rig->model == platform::kRigctldModel;
  auto* hamlib = new QWidget;
  auto* hamlib_form = new QFormLayout(hamlib);
  port.model = new QComboBox;
  name(port.model, "model");
  for (const platform::RigModel& m : choices_.rig_models)
    if (m.model != platform::kRigctldModel)
      port.model->addItem(Q(m.maker + " " + m.name + " (" + std::to_string(m.model) + ")"), m.model);
  const int model = address.rig && !rigctld ? address.rig->model : 1;
  // findData gives -1 for a model that is not listed; max turns that into the first entry, since
  // with no entry selected AddressOf would read the model as 0.
  port.model->setCurrentIndex(std::max(0, port.model->findData(model)));
  hamlib_form->addRow(Tr(T.model), port.model);
  port.rig_device = SerialList(choices_.serial_devices, address.rig && !rigctld ? address.rig->device : "");
  name(port.rig_device, "rig_device");
  hamlib_form->addRow(Tr(T.device), port.rig_device);
  port.baud = new QComboBox;
  name(port.baud, "baud");
  port.baud->addItem(Tr(T.baud_default), 0);
  for (int b : kBauds) port.baud->addItem(QString::number(b), b);
  const int baud = address.rig && !rigctld ? address.rig->baud : 0;
  // A speed outside kBauds is added to the list, so it is shown and OK keeps it. With 300, for
  // example, findData gives -1, the entry is appended, and the next line selects it.
  if (port.baud->findData(baud) < 0) port.baud->addItem(QString::number(baud), baud);
  port.baud->setCurrentIndex(port.baud->findData(baud));
  hamlib_form->addRow(Tr(T.baud), port.baud);
  port.pages->addWidget(hamlib);

  auto* network = new QWidget;
  auto* network_form = new QFormLayout(network);
  std::string host = "127.0.0.1";
  int tcp_port = 4532;
  if (rigctld) {
    const std::string& at = address.rig->device;
    const auto colon = at.rfind(':');
    host = at.substr(0, colon);
    tcp_port = std::atoi(at.substr(colon + 1).c_str());
  }
  port.host = new QLineEdit(Q(host));
  name(port.host, "host");
  network_form->addRow(Tr(T.host), port.host);
  port.port = new QSpinBox;
  name(port.port, "port");
  port.port->setRange(1, 65535);
  port.port->setValue(tcp_port);
  network_form->addRow(Tr(T.port), port.port);
  port.pages->addWidget(network);
  form->addRow(port.pages);

  const int method = !address.rig ? kSerial : rigctld ? kRigctld : kHamlib;
  port.method->setCurrentIndex(method);
  // The page is set by hand because the connection that makes it follow the method is only made
  // below.
  port.pages->setCurrentIndex(method);
  QObject::connect(port.method, &QComboBox::currentIndexChanged, port.pages,
                   &QStackedWidget::setCurrentIndex);

  auto* test = new QPushButton(Tr(T.test));
  name(test, "test");
  // Push buttons in a QDialog are auto-default, so Enter could key the transmitter from here; with
  // this off, Enter stays with OK.
  test->setAutoDefault(false);
  test->setEnabled(static_cast<bool>(choices_.test_ptt));
  if (choices_.transmitting) test->setToolTip(Tr(T.test_during_tx));
  ports_[number - 1].test = test;
  port.report = new QLabel;
  name(port.report, "report");
  port.report->setWordWrap(true);
  form->addRow(test, port.report);
  QObject::connect(test, &QPushButton::clicked, this, [this, number] { StartPttTest(number); });
  return box;
}

void StationDialog::StartPttTest(int number) {
  // ptt_test_ is non-null from here until WatchPttTest has collected the report, and so serves as
  // the "test running" flag.
  if (ptt_test_ || !choices_.test_ptt) return;  // one at a time
  Port& port = ports_[number - 1];
  // Both ports' buttons go grey, not just the one pressed, since one test blocks the other.
  for (Port& p : ports_)
    if (p.test) p.test->setEnabled(false);
  port.report->setText(Tr(kStationSettingsTexts.keying));
  ptt_test_ = std::make_unique<PttTest>();
  ptt_test_->port = number;
  PttTest* test = ptt_test_.get();
  // The address is read from the widgets here, on the dialog's thread, and the callback is copied,
  // so the new thread touches no widget. `test` stays valid because ptt_test_ is freed only after
  // a join. The mutex is taken after the run, so polling does not wait for the keying.
  ptt_test_->thread = std::thread([test, run = choices_.test_ptt, number, address = AddressOf(port)] {
    std::string report = run(number, address);
    std::lock_guard lock(test->mutex);
    test->report = std::move(report);
    test->done = true;
  });
  // The timer is made at the first test and reused; making a new one each time would add another
  // connection to WatchPttTest.
  if (!ptt_timer_) {
    ptt_timer_ = new QTimer(this);
    ptt_timer_->setInterval(50);
    QObject::connect(ptt_timer_, &QTimer::timeout, this, [this] { WatchPttTest(); });
  }
  ptt_timer_->start();
}

void StationDialog::WatchPttTest() {
  if (!ptt_test_) return;
  {
    // The lock ends with this block, before the join and before reset() destroys the mutex.
    std::lock_guard lock(ptt_test_->mutex);
    if (!ptt_test_->done) return;
  }
  // `done` is set as the thread's last step, so the join is short. After it nothing else uses the
  // report, and it can be read without the lock.
  ptt_test_->thread.join();
  ptt_timer_->stop();
  ports_[ptt_test_->port - 1].report->setText(Q(ptt_test_->report));
  ptt_test_.reset();
  for (Port& p : ports_)
    if (p.test) p.test->setEnabled(true);
}

std::string StationDialog::AddressOf(const Port& port) const {
  // Only the visible method's fields count; what was typed on the other two pages is dropped. The
  // default case covers kSerial.
  switch (port.method->currentIndex()) {
    case kHamlib: {
      const platform::RigAddress rig{port.model->currentData().toInt(),
                                     port.rig_device->currentText().trimmed().toStdString(),
                                     port.baud->currentData().toInt()};
      return frontend::PttAddressText({"", rig});
    }
    case kRigctld: {
      // The host and port are joined into the device text that PortBox splits again, and the speed
      // is 0 because a network connection has none.
      const platform::RigAddress rig{
          platform::kRigctldModel,
          port.host->text().trimmed().toStdString() + ":" + std::to_string(port.port->value()), 0};
      return frontend::PttAddressText({"", rig});
    }
    default:
      return frontend::PttAddressText({port.serial->currentText().trimmed().toStdString(), std::nullopt});
  }
}

StationConfig StationDialog::Chosen() const {
  // Starting from what was shown keeps the audio names in loopback, where the device lists do not
  // exist.
  StationConfig c = shown_;
  if (input_) c.audio_in = input_->currentData().toString().toStdString();
  if (output_) c.audio_out = output_->currentData().toString().toStdString();
  c.ptt1 = AddressOf(ports_[0]);
  c.ptt2 = AddressOf(ports_[1]);
  c.ptt_delay_ms = delay_->value();
  c.callsign = callsign_->text().trimmed().toStdString();
  c.callsign_on_picture = on_picture_->isChecked();
  c.picture_text = picture_text_->text().trimmed().toStdString();
  c.text_corner = static_cast<TextCorner>(corner_->currentIndex());
  c.cw_id = cw_id_->isChecked();
  c.cw_wpm = cw_wpm_->value();
  c.cw_tone_hz = cw_tone_->value();
  c.receiver = receiver_->currentIndex() == 1 ? ReceiverKind::enhanced : ReceiverKind::exact;
  // The exact receiver is always stored with an average of 1, whatever the disabled spin box
  // holds.
  c.average_frames = c.receiver == ReceiverKind::enhanced ? average_->value() : 1;
  c.squelch_db = squelch_->value();
  c.mqtt_url = mqtt_url_->text().trimmed().toStdString();
  c.mqtt_credentials = mqtt_credentials_->text().trimmed().toStdString();
  c.mqtt_cafile = mqtt_cafile_->text().trimmed().toStdString();
  return c;
}

void StationDialog::accept() {
  // The addresses are checked in the text form that Chosen returns. The first error is shown and
  // the return leaves the dialog open with the user's input in place.
  for (int n : {1, 2}) {
    try {
      frontend::ParsePttAddress(n == 1 ? "COM1" : "COM2", AddressOf(ports_[n - 1]));
    } catch (const frontend::UsageError& e) {
      std::fprintf(stderr, "morvane: %s: %s\n", T.caption, e.what());  // as every box
      QMessageBox::warning(this, Tr(T.caption), Q(e.what()));
      return;
    }
  }
  // An empty URL is valid and means that nothing is published, so it is not parsed.
  if (const std::string url = mqtt_url_->text().trimmed().toStdString(); !url.empty()) {
    try {
      frontend::ParseMqttUrl(url);
    } catch (const frontend::UsageError& e) {
      std::fprintf(stderr, "morvane: %s: %s\n", T.caption, e.what());
      QMessageBox::warning(this, Tr(T.caption), Q(e.what()));
      return;
    }
  }
  QDialog::accept();
}

// The chosen input opened on its own for the level beside it; a device
// that cannot be opened shows no level.
void StationDialog::WatchInput() {
  if (!input_ || !choices_.input_opener) return;
  // The old input is let go before the new one is opened: first the timer, so ShowLevel does not
  // run on a closed buffer, then the buffer, then the device it came from.
  level_timer_->stop();
  capture_.reset();
  watched_.reset();
  level_->setValue(0);
  const platform::SoundInputOpener open =
      choices_.input_opener(input_->currentData().toString().toStdString());
  watched_ = open ? open() : nullptr;
  if (!watched_) return;
  capture_ = watched_->CreateCaptureBuffer(kLevelBufferBytes);
  // A device that opens but cannot capture is released again, so it is not held open for nothing.
  // The timer stays stopped and the bar at 0.
  if (!capture_ || !capture_->Start()) {
    capture_.reset();
    watched_.reset();
    return;
  }
  level_timer_->start(kLevelPeriodMs);
}

// The peak of the last tenth of a second, as far from the middle as it
// goes, in percent.
void StationDialog::ShowLevel() {
  uint32_t position = 0;
  uint64_t captured = 0;
  if (!capture_ || !capture_->GetCurrentPosition(position) || !capture_->GetCapturedBytes(captured))
    return;
  // Until a full window has been captured, part of it would be buffer contents that are not sound
  // yet.
  if (captured < kLevelWindowBytes) return;
  // Adding the buffer size first keeps the unsigned subtraction from going below zero. Were the
  // window 1000 bytes and the position 200, the start would be 3296: 800 bytes up to the end of
  // the buffer and 200 from its beginning, which is why Lock gives two regions.
  const uint32_t start = (position + kLevelBufferBytes - kLevelWindowBytes) % kLevelBufferBytes;
  platform::SoundRegions regions;
  if (!capture_->Lock(start, kLevelWindowBytes, regions)) return;
  int peak = 0;
  for (uint32_t i = 0; i < regions.first_size; ++i) peak = std::max(peak, std::abs(regions.first[i] - 128));
  for (uint32_t i = 0; i < regions.second_size; ++i)
    peak = std::max(peak, std::abs(regions.second[i] - 128));
  capture_->Unlock(regions);
  // Samples are unsigned bytes with silence at 128. A sample of 192 is 64 away and shows 50; 0 is
  // 128 away and shows 100, while 255 is 127 away and shows 99.
  level_->setValue(std::min(100, peak * 100 / 128));
}

}  // namespace morvane
