// The window's language: which one the desktop, --language and the station
// settings choose, and every text of the menu bar, the dialogs and the
// boxes read back from the running window, in English and in Russian.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/ptt_words.h"
#include "app/resources.h"
#include "app/station_window.h"
#include "app/station_settings.h"
#include "app/station_steps.h"
#include "app/translation.h"
#include "audio/stand_in_sound.h"
#include "support/env_map.h"
#include "support/menu_table.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using testing::WhenModal;
using testing::Env;
using testing::EnvOf;

// One character between U+0400 and U+04FF is enough. This also finds Cyrillic letters that look
// Latin on the screen, such as the Р of "РТТ", which a reader comparing the menus by eye would
// miss.
bool HasCyrillic(const QString& text) {
  return text.contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]")));
}

// The menu as a user reads it: text, identifier, check mark (whether an
// item is grayed depends on the capture drivers of the machine).
void Describe(const QMenu* menu, const std::string& indent, std::vector<std::string>& rows) {
  for (const QAction* a : menu->actions()) {
    // Separators are told apart first. A submenu gets a row without an identifier, and its items
    // follow two blanks deeper.
    if (a->isSeparator()) {
      rows.push_back(indent + "---");
    } else if (a->menu()) {
      rows.push_back(indent + a->text().toStdString());
      Describe(a->menu(), indent + "  ", rows);
    } else {
      // The identifier is the number stored in the action's data, and the mnemonic's & stays in
      // the text, so a checked item reads "131 &Preview [x]". An action without data would read as
      // 0.
      rows.push_back(indent + std::to_string(a->data().toUInt()) + " " + a->text().toStdString() +
                     (a->isChecked() ? " [x]" : ""));
    }
  }
}

// Popup titles stand unindented and their items start at two blanks. Each entry of the bar must
// carry a menu, because the recursive overload dereferences it.
std::vector<std::string> Describe(const QMenuBar* bar) {
  std::vector<std::string> rows;
  for (const QAction* popup : bar->actions()) {
    rows.push_back(popup->text().toStdString());
    Describe(popup->menu(), "  ", rows);
  }
  return rows;
}

// Every text a user can read in a window: its caption, labels, buttons,
// choices, box titles, tabs, tool tips.
std::vector<QString> TextsOf(const QWidget* window) {
  // The caption goes in first, even when it is empty. Callers read it as element 0, and a result
  // with no elements can therefore only mean that no window was read.
  std::vector<QString> texts{window->windowTitle()};
  // findChildren searches the whole tree below the window, so widgets nested in boxes and tab
  // pages are read as well.
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<const QLabel*>(w)) texts.push_back(label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) texts.push_back(button->text());
    if (auto* combo = qobject_cast<const QComboBox*>(w))
      for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i));
    if (auto* box = qobject_cast<const QGroupBox*>(w)) texts.push_back(box->title());
    if (auto* tabs = qobject_cast<const QTabBar*>(w))
      for (int i = 0; i < tabs->count(); ++i) texts.push_back(tabs->tabText(i));
    if (!w->toolTip().isEmpty()) texts.push_back(w->toolTip());
    // A spin box's prefix and suffix belong to the box itself and not to a label, so the label
    // branch would not pick them up.
    if (auto* spin = qobject_cast<const QSpinBox*>(w)) {
      texts.push_back(spin->prefix());
      texts.push_back(spin->suffix());
    }
  }
  return texts;
}

class Translation : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::App();
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    std::filesystem::current_path(dir_.path);
  }
  // The desktop goes first, while its folder, environment and language are still in place. Russian
  // is then installed again, so a test that ran in English does not pass its language on.
  void TearDown() override {
    desktop_.reset();
    InstallLanguage(Language::russian);
    std::filesystem::current_path(old_cwd_);
    unsetenv("XDG_CONFIG_HOME");
  }

  // `morvane --loopback` started in `language`; its sound input fails when
  // `input_fails`, so the "could not start recording" box comes up.
  void Start(Language language, bool input_fails = false, const PttPortNames& ports = {}) {
    ASSERT_TRUE(InstallLanguage(language));
    input_.open_fails = input_fails;
    ProgramOptions options;
    options.port_names = ports;
    options.loopback = true;
    options.callsign = "DL0ABC";
    options.pictures = dir_ / "pictures";
    desktop_ = std::make_unique<morvane::Desktop>(
        options, [this](Program& p) { p.open_input = testing::InputOpener(input_); });
    desktop_->Start();
  }
  QMenuBar* bar() { return desktop_->window().menuBar(); }
  QAction* Item(uint32_t id) {
    for (QAction* a : bar()->findChildren<QAction*>())
      if (!a->isSeparator() && !a->menu() && a->data().toUInt() == id) return a;
    return nullptr;
  }

  // The texts of the window that command `id` opens, which is then closed.
  std::vector<QString> TextsOfDialog(uint32_t id) {
    std::vector<QString> texts;
    // Set up before the item is triggered, because `texts` is checked as soon as trigger()
    // returns: the callback has to run while the window is open, read it and then close it.
    WhenModal([&](QWidget* d) {
      texts = TextsOf(d);
      if (auto* chooser = qobject_cast<QFileDialog*>(d))
        chooser->reject();
      else
        QTest::keyClick(d, Qt::Key_Escape);
    });
    QAction* item = Item(id);
    // An EXPECT with a guard below it, since ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_NE(item, nullptr) << id;
    if (item) item->trigger();
    EXPECT_FALSE(texts.empty()) << "no window came from " << id;
    return texts;
  }

  testing::TempDir dir_;
  // Taken while the fixture is constructed, before SetUp changes the working folder.
  std::filesystem::path old_cwd_ = std::filesystem::current_path();
  testing::StandInState input_;
  std::unique_ptr<morvane::Desktop> desktop_;
};

TEST_F(Translation, LanguageFromTheDesktopTheOptionAndTheStationSettings) {
  struct Case {
    Env env;
    Language want;
  };
  const Case cases[] = {
      {{}, Language::russian},
      {{{"LANG", "C"}}, Language::russian},
      {{{"LANG", "C.UTF-8"}}, Language::russian},
      {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, Language::russian},
      {{{"LANG", "ru_RU.UTF-8"}}, Language::russian},
      {{{"LANG", "ru_UA"}}, Language::russian},
      {{{"LANG", "en_US.UTF-8"}}, Language::english},
      {{{"LANG", "de_DE@euro"}}, Language::english},
      {{{"LANG", "uk_UA.UTF-8"}}, Language::english},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "ru_RU"}}, Language::english},
      {{{"LC_MESSAGES", "C"}, {"LANG", "en_GB"}}, Language::russian},
      {{{"LC_ALL", "ru_RU.KOI8-R"}, {"LC_MESSAGES", "en_US"}}, Language::russian},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    EXPECT_EQ(DesktopLanguage(EnvOf(c.env)), c.want);
    EXPECT_EQ(WindowLanguage(std::nullopt, EnvOf(c.env)), c.want);
    EXPECT_EQ(WindowLanguage(Language::english, EnvOf(c.env)), Language::english);
    EXPECT_EQ(WindowLanguage(Language::russian, EnvOf(c.env)), Language::russian);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config/morvane"))
      << "no station settings of our own accord";

  // With station settings the choice is remembered, and wins over the desktop.
  const Env c_locale = {{"LANG", "C"}}, english = {{"LANG", "en_US.UTF-8"}};
  std::filesystem::create_directories(dir_ / "config/morvane");
  testing::WriteBytes(dir_ / "config/morvane/station.ini", {});
  ASSERT_EQ(StationSettingsPath().toStdString(), dir_ / "config/morvane/station.ini");
  EXPECT_EQ(WindowLanguage(std::nullopt, EnvOf(english)), Language::english);
  EXPECT_EQ(WindowLanguage(Language::english, EnvOf(c_locale)), Language::english);
  EXPECT_EQ(OpenStationSettings()->value("ui/language").toString(), "en");
  EXPECT_EQ(WindowLanguage(std::nullopt, EnvOf(c_locale)), Language::english);
  EXPECT_EQ(WindowLanguage(Language::russian, EnvOf(english)), Language::russian);
  EXPECT_EQ(WindowLanguage(std::nullopt, EnvOf(english)), Language::russian);
  // A value the program does not know leaves it to the desktop.
  OpenStationSettings()->setValue("ui/language", "de");
  EXPECT_EQ(WindowLanguage(std::nullopt, EnvOf(english)), Language::english);
  EXPECT_EQ(WindowLanguage(std::nullopt, EnvOf(c_locale)), Language::russian);
  EXPECT_EQ(std::filesystem::directory_iterator(dir_.path)->path().filename(), "config")
      << "nothing written into the working folder";
}

// Station settings that cannot be written keep what they hold; the choice
// counts for this run and the warning names the file.
TEST_F(Translation, AChoiceThatCannotBeRememberedIsSaid) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string folder = dir_ / "config/morvane";
  std::filesystem::create_directories(folder);
  const std::string ini = folder + "/station.ini";
  // The file holds "ru" while the call below asks for English, so a write that got through would
  // show in the bytes read back.
  testing::WriteBytes(ini, {'[', 'u', 'i', ']', '\n', 'l', 'a', 'n', 'g', 'u', 'a', 'g', 'e', '=', 'r',
                            'u', '\n'});
  std::filesystem::permissions(ini, std::filesystem::perms::owner_read);
  // The folder loses its write permission too, because a read-only file can still be replaced by
  // renaming another over it. The execute permission stays so that the file can be reached.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::string warning;
  EXPECT_EQ(WindowLanguage(Language::english, EnvOf({}), &warning), Language::english);
  EXPECT_EQ(warning, "the language is not remembered: " + ini + " cannot be written");
  const auto kept = testing::ReadBytes(ini);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "[ui]\nlanguage=ru\n");
  // No lock or temporary file may be left beside the settings either.
  EXPECT_EQ(testing::NamesIn(folder), std::vector<std::string>{"station.ini"});
  // Files in the folder can be deleted only once it is writable again.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// Under the C locale the window shows its own Russian texts exactly,
// also after English was installed once.
TEST_F(Translation, RussianTextsUnderTheCLocale) {
  ASSERT_TRUE(InstallLanguage(Language::english));
  const Language language = WindowLanguage(std::nullopt, EnvOf({{"LANG", "C"}}));
  ASSERT_EQ(language, Language::russian);
  Start(language);
  const std::vector<std::string> menu = Describe(bar());

  // The program's own popups first and "&Инфо" last, "Станция" between.
  const std::vector<std::string>& russian = testing::kRussianMenuBar;
  const size_t head = russian.size() - testing::kRussianInfoRows;
  ASSERT_GE(menu.size(), russian.size());
  EXPECT_EQ(std::vector<std::string>(menu.begin(), menu.begin() + head),
            std::vector<std::string>(russian.begin(), russian.begin() + head));
  EXPECT_EQ(std::vector<std::string>(menu.end() - testing::kRussianInfoRows, menu.end()),
            std::vector<std::string>(russian.end() - testing::kRussianInfoRows, russian.end()));

  const std::vector<QString> tuning = TextsOfDialog(ids::kTuning);
  EXPECT_EQ(tuning[0], "Яркость & Контраст ");
  for (const char* text : {"Применить", "Контраст", "Яркость", "Синхро"})
    EXPECT_NE(std::find(tuning.begin(), tuning.end(), QString::fromUtf8(text)), tuning.end()) << text;
  const std::vector<QString> panel = TextsOfDialog(ids::kPanel);
  EXPECT_EQ(panel[0], "");
}

// Under --language en no text of the menu bar, the dialogs or the boxes is
// Cyrillic, and each reads as its translation says.
TEST_F(Translation, EveryTextInEnglish) {
  std::vector<QString> box;
  WhenModal([&](QWidget* d) {
    box = TextsOf(d);
    if (auto* message = qobject_cast<QMessageBox*>(d)) box.push_back(message->text());
    QTest::keyClick(d, Qt::Key_Return);
  });
  Start(Language::english, /*input_fails=*/true);
  EXPECT_NE(std::find(box.begin(), box.end(), "could not start recording"), box.end());

  std::vector<std::string> menu = Describe(bar());
  const std::vector<std::string> english = {
      "&File",
      "  104 Exit",
      "&Settings",
      "  131 &Preview [x]",
      "  132 &Overlay",
      "  ---",
      "  134 Video &Format...",
      "  135 Video &Source...",
      "  136 Video &Display...",
      "  ---",
      "  PTT port",
      "    40009 COM1",
      "    40010 COM2",
      "    40011 none [x]",
      "  40016 B/W test",
      "  40017 RX settings",
      "  40018 RX-TX control",
      "  ---",
      "  140 TX",
      "  40015 RX [x]",
      "  ---",
  };
  ASSERT_GE(menu.size(), english.size());
  EXPECT_EQ(std::vector<std::string>(menu.begin(), menu.begin() + english.size()), english);
  EXPECT_EQ(std::vector<std::string>(menu.end() - 2, menu.end()),
            (std::vector<std::string>{"&Info", "  191 About..."}));

  std::vector<QString> texts = box;
  for (const std::string& row : menu) texts.push_back(QString::fromStdString(row));
  const std::vector<QString> tuning = TextsOfDialog(ids::kTuning);
  EXPECT_EQ(tuning[0], "Brightness & Contrast ");
  for (const char* text : {"Apply", "Contrast", "Brightness", "Sync"})
    EXPECT_NE(std::find(tuning.begin(), tuning.end(), QString::fromUtf8(text)), tuning.end()) << text;
  texts.insert(texts.end(), tuning.begin(), tuning.end());
  for (uint32_t id : {ids::kPanel, ids::kAbout})
    for (const QString& t : TextsOfDialog(id)) texts.push_back(t);
  const std::vector<QString> station_settings = TextsOfDialog(ids::kStationSettings);
  EXPECT_EQ(station_settings[0], "Station settings");
  for (const char* text : {"Sound", "Station", "Test PTT", "Call sign", "Receiver"})
    EXPECT_NE(std::find(station_settings.begin(), station_settings.end(), QString::fromUtf8(text)),
              station_settings.end())
        << text;
  texts.insert(texts.end(), station_settings.begin(), station_settings.end());
  // The picture file's source dialog, the file chooser (no camera here).
  if (QMediaDevices::videoInputs().isEmpty()) {
    Item(151)->trigger();
    for (const QString& t : TextsOfDialog(ids::kVideoSource)) texts.push_back(t);
  }
  // The station window, with a picture saved into its gallery.
  Item(ids::kStationWindow)->trigger();
  Item(ids::kSaveSnapshot)->trigger();
  const StationWindow& station = desktop_->station_window();
  ASSERT_TRUE(station.isVisible());
  EXPECT_EQ(station.windowTitle(), "Station");
  EXPECT_TRUE(station.gallery_caption()->text().startsWith("Pictures: 1 in "))
      << station.gallery_caption()->text().toStdString();
  EXPECT_TRUE(station.status_line()->text().startsWith("Saved "))
      << station.status_line()->text().toStdString();
  for (const QString& t : TextsOf(&station)) texts.push_back(t);
  std::unique_ptr<QMenu> gallery_menu(const_cast<StationWindow&>(station).GalleryMenu(0));
  for (QAction* a : gallery_menu->actions()) texts.push_back(a->text());
  EXPECT_EQ(gallery_menu->actions().first()->text(), "Send this picture");
  for (const QString& t : texts) EXPECT_FALSE(HasCyrillic(t)) << t.toStdString();

  // Each Russian text of the tables has its translation.
  for (const MenuRow& row : MenuTable()) {
    if (row.text) {
      EXPECT_FALSE(HasCyrillic(Tr(row.text))) << row.text;
    }
  }
  for (int id : {ids::kTuningDialog, ids::kPanelDialog, ids::kAboutDialog}) {
    const DialogTemplate t = FindDialogTemplate(id, "DL0ABC");
    EXPECT_FALSE(HasCyrillic(Tr(t.caption))) << t.caption;
    for (const ControlTemplate& c : t.controls) EXPECT_FALSE(HasCyrillic(Tr(c.text))) << c.text;
  }
}

// What is left of a Russian text for the Latin-script check: the names
// that stay as they are taken out (device names, ADDRESSes, units, call
// signs, the names of the keying methods and of the receivers, the
// program's options and files, "CW ID" and the picture text's %call,
// %time and %date, MQTT, its mqtt:// and mqtts:// URLs and the CA of TLS).
QString WithoutNames(QString text, const std::vector<QString>& names) {
  for (const QString& name : names) text.remove(name);
  static const QRegularExpression kept(QStringLiteral(
      "(serial|rigctld|hamlib|mqtts?):\\S*|/\\S*|\\b(PTT|CAT|RTS|DTR|Hamlib|rigctld|COM[12]|dBFS|ppm|OK|"
      "default|exact|enhanced|DL0ABC|xdg-open|loopback|UTC|CW ID|dialout|MQTT|CA)\\b|%(call|time|date)\\b|--\\S+|"
      "\\(sudo usermod -aG dialout \\$USER\\)"));
  return text.remove(kept);
}

bool HasLatin(const QString& text) {
  return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

// In the Russian window every text the station adds is Russian: the
// station window (status, lamp, last picture, gallery and its menu), the
// station settings with their tool tips, and the texts the window says
// (a saved picture, a picture nothing opens, the receiver off). Only
// names stay Latin.
TEST_F(Translation, EveryStationTextInRussian) {
  Start(Language::russian);
  std::vector<QString> texts;
  std::vector<QString> names;  // the devices the dialog offers, as they are named
  WhenModal([&](QWidget* d) {
    texts = TextsOf(d);
    for (const char* field : {"input", "output", "ptt1_serial", "ptt2_serial", "ptt1_model", "ptt2_model",
                              "ptt1_rig_device", "ptt2_rig_device", "ptt1_baud", "ptt2_baud"})
      if (auto* combo = d->findChild<QComboBox*>(QString::fromLatin1(field)))
        for (int k = 0; k < combo->count(); ++k) names.push_back(combo->itemText(k));
    QTest::keyClick(d, Qt::Key_Escape);
  });
  desktop_->program().app.transmitting = true;  // the PTT test's tool tip
  Item(ids::kStationSettings)->trigger();
  desktop_->program().app.transmitting = false;
  ASSERT_FALSE(texts.empty());

  Item(ids::kStationWindow)->trigger();
  Item(ids::kSaveSnapshot)->trigger();
  StationWindow& station = desktop_->station_window();
  ASSERT_TRUE(station.isVisible());
  for (const QString& t : TextsOf(&station)) texts.push_back(t);
  std::unique_ptr<QMenu> menu(station.GalleryMenu(0));
  for (QAction* a : menu->actions()) texts.push_back(a->text());
  station.open_url = [](const QUrl&) { return false; };
  station.OpenPath(QString::fromStdString(dir_ / "pictures"), true);
  texts.push_back(station.status_line()->text());
  station.OpenPath(QString::fromStdString(dir_ / "pictures/x.png"), false);
  texts.push_back(station.status_line()->text());
  Item(ids::kReceive)->trigger();  // "RX" off
  for (const auto& [label, value] : StatusRows(CurrentStationStatus(desktop_->program()), desktop_->program().tr)) {
    texts.push_back(QString::fromStdString(label));
    texts.push_back(QString::fromStdString(value));
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("приём выключен")), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("В ЭФИРЕ")), texts.end());
  EXPECT_GT(texts.size(), 40u);
  EXPECT_TRUE(HasLatin(WithoutNames(QStringLiteral("Test PTT"), names))) << "the check sees English";
  for (const QString& t : texts) EXPECT_FALSE(HasLatin(WithoutNames(t, names))) << t.toStdString();

  // Each Russian text of the station's tables is Russian but its names.
  const StationTexts& st = kStationTexts;
  for (const char* text : {st.title, st.waterfall, st.status, st.interval, st.gallery, st.state, st.searching,
                           st.receiver_off, st.receiving, st.frames, st.reception_frames, st.recent_syncs,
                           st.level, st.snr, st.offset, st.clock, st.db, st.hz, st.nothing_to_save, st.saved,
                           st.on_air, st.may_be_on_air, st.last_picture, st.no_picture_yet, st.picture_not_opened,
                           st.folder_not_opened, st.no_xdg_open, st.no_opener, st.send_picture,
                           st.open_picture, st.show_in_folder, st.copy_picture, st.delete_picture,
                           st.delete_caption, st.delete_question, st.deleted, st.not_deleted})
    EXPECT_FALSE(HasLatin(WithoutNames(QString::fromUtf8(text), {}))) << text;
}

// Why keying failed, in both languages from what keying reports: in
// English exactly as morvane-cli says it, in Russian Russian but for the
// port, the device, the rig's model and the rig's own reason, which are
// named as they are.
TEST_F(Translation, PttReasonsInBothLanguages) {
  PttLabel com1;
  com1.item = "COM1";
  com1.device = "/dev/ttyS0";
  PttLabel device;
  device.device = "/dev/ttyUSB0";
  PttLabel rigctld;
  rigctld.item = "COM2";
  rigctld.rig = rigctld.rigctld = true;
  rigctld.device = "127.0.0.1:4532";
  rigctld.model = 2;
  PttLabel rig;
  rig.rig = true;
  rig.rig_name = "Yaesu FT-817";
  rig.model = 1020;
  rig.device = "/dev/ttyUSB1";
  rig.baud = 38400;
  PttLabel unnamed = rig;
  unnamed.rig_name.clear();
  unnamed.baud = 0;
  using platform::RigTrouble;
  using platform::RigWhy;
  const auto own = [](const char* text) { return RigWhy{RigTrouble::own, 0, false, text}; };
  struct Case {
    PttTrouble trouble;
    PttLabel label;
    RigWhy why;  // the system's or the rig's; own words are names to the check
  };
  const Case cases[] = {
      {PttTrouble::no_device, com1, {}},
      {PttTrouble::permission, device, {}},
      {PttTrouble::not_serial, device, {}},
      {PttTrouble::busy, com1, {}},
      {PttTrouble::system, device, own("Input/output error")},
      {PttTrouble::rig_open, rigctld, own("IO error")},
      {PttTrouble::rig_open, rig, own("Invalid parameter")},
      {PttTrouble::rig_open, rigctld, {RigTrouble::no_answer, 3000, false, ""}},
      {PttTrouble::rig_open, rig, {RigTrouble::no_model, 99999, false, ""}},
      {PttTrouble::rig_open, rig, {RigTrouble::permission, 0, false, ""}},
      {PttTrouble::rig_open, unnamed, {RigTrouble::stopped, 0, false, ""}},
      {PttTrouble::rig_open, rigctld, {RigTrouble::no_cat, 0, false, ""}},
      {PttTrouble::lines_not_raised, com1, {}},
      {PttTrouble::lines_not_dropped, device, {}},
      {PttTrouble::rig_refused, rigctld, own("Feature not available")},
      {PttTrouble::rig_refused, rigctld, {RigTrouble::no_answer, 1500, true, ""}},
      {PttTrouble::rig_unconfirmed, rig, {RigTrouble::given_up, 0, false, ""}},
      {PttTrouble::rig_not_released, unnamed, own("the rig may still be keyed: timed out")},
      {PttTrouble::rig_not_released, rigctld, {RigTrouble::release_unanswered, 3, false, "IO error"}},
      {PttTrouble::rig_not_released, rig, {RigTrouble::release_unanswered, 1, false, ""}},
      {PttTrouble::rig_not_released, unnamed, {RigTrouble::may_be_keyed, 0, false, "Protocol error"}},
  };
  for (const Case& c : cases) {
    const PttReason reason{c.trouble, c.label, platform::RigWhyText(c.why), c.why};
    const std::string english = PttReasonText(reason);
    SCOPED_TRACE(english);
    ASSERT_TRUE(InstallLanguage(Language::english));
    EXPECT_EQ(PttReasonWords(reason), english);
    EXPECT_EQ(PttLabelWords(c.label), PttLabelText(c.label));
    ASSERT_TRUE(InstallLanguage(Language::russian));
    const QString russian = QString::fromStdString(PttReasonWords(reason));
    EXPECT_TRUE(HasCyrillic(russian)) << russian.toStdString();
    const QString device = QString::fromStdString(c.label.device);
    EXPECT_TRUE(russian.contains(device)) << russian.toStdString();
    // Only names left out of the check: the device, the model, the rig's reason.
    EXPECT_FALSE(HasLatin(WithoutNames(russian, {device, QString::fromStdString(c.label.rig_name),
                                                 QString::fromStdString(c.why.text)})))
        << russian.toStdString();
  }
}

// A PTT port whose device is missing, at TX start: the "error" box says so
// in the window's language and names the device; standard error keeps the
// English, and the transmitter runs unkeyed in either language.
TEST_F(Translation, PttFailureBoxAtTransmitInTheWindowsLanguage) {
  const std::string missing = dir_ / "ttyMissing";
  const std::string english = "cannot open the PTT port COM1 (" + missing + "): no such device";
  struct Case {
    Language language;
    std::string box;
  };
  const Case cases[] = {
      {Language::english, english},
      {Language::russian, "не удаётся открыть порт PTT COM1 (" + missing + "): нет такого устройства"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    Start(c.language, false, PttPortNames(missing, "/dev/ttyS1"));
    Item(ids::kPortCom1)->trigger();
    QString caption, text;
    WhenModal([&](QWidget* d) {
      if (auto* message = qobject_cast<QMessageBox*>(d)) {
        caption = message->windowTitle();
        text = message->text();
      }
      QTest::keyClick(d, Qt::Key_Return);
    });
    ::testing::internal::CaptureStderr();
    Item(ids::kTransmit)->trigger();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(caption, QStringLiteral("error"));
    EXPECT_EQ(text.toStdString(), c.box);
    EXPECT_NE(err.find("morvane: error: " + english + "\n"), std::string::npos) << err;
    EXPECT_TRUE(desktop_->program().app.transmitting);
    Item(ids::kTransmit)->trigger();
    EXPECT_FALSE(desktop_->program().app.transmitting);
    desktop_.reset();
  }
}

}  // namespace
}  // namespace morvane
