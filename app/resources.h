#pragma once
// The menu and the dialog templates as constant tables, as a resource
// script holds them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A text of the window, written as its Russian source text. lupdate
// collects every MORVANE_TEXT into the translation (as Qt's QT_TR_NOOP, the
// context being the namespace: keep the tables inside namespace morvane);
// the window shows it through Tr() in the language chosen.
#define MORVANE_TEXT(text) text

namespace morvane {

// One row of the menu, in order. Level 0 is the menu bar, 1 a popup's
// items, 2 a submenu's items; a popup or submenu holds the rows of the next
// level that follow it.
struct MenuRow {
  enum class Kind { popup, item, separator };
  int level;
  Kind kind;
  uint32_t id;  // 0 for popups and separators
  const char* text;
  bool checked;
  const char* shortcut = nullptr;  // as Qt writes a key sequence, e.g. "Ctrl+S"
};

std::span<const MenuRow> MenuTable();

// Window and control styles the templates use.
inline constexpr uint32_t kWsPopup = 0x80000000;
inline constexpr uint32_t kWsCaption = 0x00C00000;
inline constexpr uint32_t kWsSysMenu = 0x00080000;
inline constexpr uint32_t kWsGroup = 0x00020000;
inline constexpr uint32_t kWsTabStop = 0x00010000;
inline constexpr uint32_t kDsModalFrame = 0x80;
inline constexpr uint32_t kDsSetFont = 0x40;
inline constexpr uint32_t kBsPushButton = 0x0;
inline constexpr uint32_t kBsDefPushButton = 0x1;
inline constexpr uint32_t kSsLeft = 0x0;
inline constexpr uint32_t kSsCenter = 0x1;

struct ControlTemplate {
  enum class Class { button, static_text };
  int id;
  Class control_class;
  std::string text;
  uint32_t style;
  int x, y, cx, cy;  // dialog units
};

struct DialogTemplate {
  int id;
  uint32_t style;
  int x, y, cx, cy;  // dialog units; the size is that of the client area
  std::string caption;
  std::vector<ControlTemplate> controls;  // template order is tab order
};

// The About box names the station: its call sign in the caption and on the
// first line.
DialogTemplate FindDialogTemplate(int id, const std::string& callsign);

inline constexpr const char* kDefaultCallsign = "N0CALL";

// The station window's texts.
struct StationTexts {
  const char* title;
  const char* waterfall;
  const char* status;
  const char* interval;
  const char* seconds_suffix;
  const char* gallery;
  const char* gallery_count;  // the count, the folder
  const char* state;
  const char* searching;
  const char* receiver_off;
  const char* receiving;
  const char* frames;
  const char* reception_frames;
  const char* recent_syncs;
  const char* level;
  const char* snr;
  const char* offset;
  const char* clock;
  const char* db;
  const char* hz;
  const char* not_measured;
  const char* nothing_to_save;
  const char* saved;  // the file
  const char* on_air;
  const char* may_be_on_air;  // a release the rig has not confirmed
  const char* last_picture;
  const char* no_picture_yet;
  const char* picture_not_opened;  // the file, the reason
  const char* folder_not_opened;   // the folder, the reason
  const char* no_xdg_open;
  const char* no_opener;
  const char* send_picture;
  const char* open_picture;
  const char* show_in_folder;
  const char* copy_picture;
  const char* delete_picture;
  const char* delete_caption;
  const char* delete_question;  // the file
  const char* deleted;          // the file
  const char* not_deleted;      // the file, the reason
};
inline constexpr StationTexts kStationTexts = {
    .title = MORVANE_TEXT("Станция"),
    .waterfall = MORVANE_TEXT("Спектр и водопад, 0 … 3000 Гц"),
    .status = MORVANE_TEXT("Приём"),
    .interval = MORVANE_TEXT("Автосохранение каждые"),
    .seconds_suffix = MORVANE_TEXT(" с"),
    .gallery = MORVANE_TEXT("Снимки"),
    .gallery_count = MORVANE_TEXT("Снимков: %1 в %2"),
    .state = MORVANE_TEXT("Состояние"),
    .searching = MORVANE_TEXT("поиск"),
    .receiver_off = MORVANE_TEXT("приём выключен"),
    .receiving = MORVANE_TEXT("приём"),
    .frames = MORVANE_TEXT("Кадров с начала"),
    .reception_frames = MORVANE_TEXT("Кадров этого приёма"),
    .recent_syncs = MORVANE_TEXT("Синхро в последних кадрах"),
    .level = MORVANE_TEXT("Уровень входа"),
    .snr = MORVANE_TEXT("Сигнал/шум"),
    .offset = MORVANE_TEXT("Отстройка"),
    .clock = MORVANE_TEXT("Ошибка часов"),
    .db = MORVANE_TEXT("дБ"),
    .hz = MORVANE_TEXT("Гц"),
    .not_measured = "—",
    .nothing_to_save = MORVANE_TEXT("Приёмник выключен, идёт передача: снимок не сохранён"),
    .saved = MORVANE_TEXT("Сохранён снимок %1"),
    .on_air = MORVANE_TEXT("В ЭФИРЕ"),
    .may_be_on_air = MORVANE_TEXT("МОЖЕТ БЫТЬ В ЭФИРЕ"),
    .last_picture = MORVANE_TEXT("Последний снимок"),
    .no_picture_yet = MORVANE_TEXT("снимка ещё нет"),
    .picture_not_opened = MORVANE_TEXT("Снимок %1 не открыт: %2"),
    .folder_not_opened = MORVANE_TEXT("Папка снимков %1 не открыта: %2"),
    .no_xdg_open = MORVANE_TEXT("нет программы xdg-open, которая передаёт файлы программам рабочего стола"),
    .no_opener = MORVANE_TEXT("на рабочем столе нет программы, которая его открывает"),
    .send_picture = MORVANE_TEXT("Отправить этот снимок"),
    .open_picture = MORVANE_TEXT("Открыть"),
    .show_in_folder = MORVANE_TEXT("Показать в папке"),
    .copy_picture = MORVANE_TEXT("Копировать"),
    .delete_picture = MORVANE_TEXT("Удалить"),
    .delete_caption = MORVANE_TEXT("Удалить снимок"),
    .delete_question = MORVANE_TEXT("Удалить снимок %1?"),
    .deleted = MORVANE_TEXT("Снимок %1 удалён"),
    .not_deleted = MORVANE_TEXT("Снимок %1 не удалён: %2"),
};

// "Настройки станции...": the dialog's caption, pages and fields.
struct StationSettingsTexts {
  const char* caption = MORVANE_TEXT("Настройки станции");
  const char* sound = MORVANE_TEXT("Звук");
  const char* input = MORVANE_TEXT("Вход звука");
  const char* output = MORVANE_TEXT("Выход звука");
  const char* level = MORVANE_TEXT("Уровень входа");
  const char* default_device = "default";
  const char* loopback = MORVANE_TEXT("Звуковая карта внутри программы (--loopback)");
  const char* ptt = "PTT";
  const char* method = MORVANE_TEXT("Способ");
  const char* serial = MORVANE_TEXT("RTS и DTR последовательного порта");
  const char* hamlib = MORVANE_TEXT("CAT через Hamlib");
  const char* rigctld = MORVANE_TEXT("CAT через rigctld по сети");
  const char* device = MORVANE_TEXT("Устройство");
  const char* model = MORVANE_TEXT("Модель");
  const char* baud = MORVANE_TEXT("Скорость, бод");
  const char* baud_default = MORVANE_TEXT("по модели");
  const char* host = MORVANE_TEXT("Хост");
  const char* port = MORVANE_TEXT("Порт");
  const char* delay = MORVANE_TEXT("Задержка от PTT до звука, мс");
  const char* test = MORVANE_TEXT("Проверить PTT");
  const char* keying = MORVANE_TEXT("ключ нажат…");
  const char* test_done = MORVANE_TEXT("PTT %1: ключ нажат на 1 с и отпущен");  // the port
  const char* test_during_tx = MORVANE_TEXT("Недоступно во время передачи: ключом управляет передатчик");
  const char* station = MORVANE_TEXT("Станция");
  const char* callsign = MORVANE_TEXT("Позывной");
  const char* callsign_on_picture = MORVANE_TEXT("Позывной на передаваемом снимке");
  const char* picture_text = MORVANE_TEXT("Текст на передаваемом снимке");
  const char* picture_text_hint = MORVANE_TEXT(
      "%call — позывной, %time — время UTC (ЧЧ:ММ), %date — дата UTC, остальное как написано; "
      "пусто — только позывной, если он отмечен выше");
  const char* picture_corner = MORVANE_TEXT("Угол текста");
  const char* lower_left = MORVANE_TEXT("нижний левый");
  const char* lower_right = MORVANE_TEXT("нижний правый");
  const char* upper_left = MORVANE_TEXT("верхний левый");
  const char* upper_right = MORVANE_TEXT("верхний правый");
  const char* cw_id = MORVANE_TEXT("CW ID");
  const char* cw_id_hint = MORVANE_TEXT(
      "Выключение передачи сначала передаёт позывной телеграфом, затем отпускает PTT");
  const char* cw_wpm = MORVANE_TEXT("Скорость телеграфа, слов в минуту");
  const char* cw_tone = MORVANE_TEXT("Тон телеграфа, Гц");
  const char* reception = MORVANE_TEXT("Приём");
  const char* receiver = MORVANE_TEXT("Приёмник");
  const char* exact = MORVANE_TEXT("точный (exact)");
  const char* enhanced = MORVANE_TEXT("улучшенный (enhanced)");
  const char* average = MORVANE_TEXT("Усреднять кадров");
  const char* next_start = MORVANE_TEXT("Приёмник сменится при следующем запуске программы.");
  const char* squelch = MORVANE_TEXT("Порог записи");
  const char* squelch_hint = MORVANE_TEXT(
      "Автосохранение только при отношении сигнал/шум в полосе снимка не ниже порога "
      "(шум и речь дают меньше 0 дБ, снимок при 10 дБ — около 10)");
  const char* mqtt = "MQTT";
  const char* mqtt_url = MORVANE_TEXT("Брокер MQTT");
  const char* mqtt_url_hint = MORVANE_TEXT(
      "mqtt://ХОСТ[:ПОРТ] или mqtts://ХОСТ[:ПОРТ]; пусто — снимки и состояние не публикуются");
  const char* mqtt_credentials = MORVANE_TEXT("Файл с именем и паролем");
  const char* mqtt_credentials_hint = MORVANE_TEXT(
      "Одна строка ИМЯ:ПАРОЛЬ в файле, который читает только владелец; пусто — без пароля");
  const char* mqtt_cafile = MORVANE_TEXT("Файл сертификатов CA");
  const char* mqtt_cafile_hint = MORVANE_TEXT("Для mqtts://; пусто — сертификаты системы");
  const char* mqtt_next_start = MORVANE_TEXT("Публикация сменится при следующем запуске программы.");
  const char* ok = "OK";
  const char* cancel = MORVANE_TEXT("Отмена");
};
inline constexpr StationSettingsTexts kStationSettingsTexts{};

// Why keying failed, as the window says it: what keying reports as data
// (tx/ptt_keying.h) in the window's words. The English translations are
// the words morvane-cli uses.
struct PttTexts {
  const char* rigctld = MORVANE_TEXT("rigctld на %1");            // HOST:PORT
  const char* rig = MORVANE_TEXT("%1 (модель Hamlib %2)");         // the model's name, its number
  const char* unnamed_rig = MORVANE_TEXT("трансивер");
  const char* on_device = MORVANE_TEXT(" на %1");                  // the rig's device
  const char* at_baud = MORVANE_TEXT(" на скорости %1 бод");
  const char* cannot_open_port = MORVANE_TEXT("не удаётся открыть порт PTT %1: %2");  // the port, why
  const char* no_device = MORVANE_TEXT("нет такого устройства");
  const char* permission = MORVANE_TEXT(
      "нет доступа; последовательные порты принадлежат группе dialout: добавьте в неё своего "
      "пользователя (sudo usermod -aG dialout $USER) и войдите в систему снова");
  const char* not_serial = MORVANE_TEXT("это не последовательный порт");
  const char* busy = MORVANE_TEXT("устройство занято (им владеет другая программа?)");
  const char* cannot_open_rig = MORVANE_TEXT("не удаётся открыть трансивер PTT %1: %2");  // the rig, why
  const char* rigctld_hint = MORVANE_TEXT(" (rigctld там запущен?)");
  const char* lines_not_raised = MORVANE_TEXT("не удалось поднять RTS и DTR на %1 (у устройства нет линий модема?)");
  const char* lines_not_dropped = MORVANE_TEXT("не удалось опустить RTS и DTR на %1 (у устройства нет линий модема?)");
  const char* rig_refused = MORVANE_TEXT("трансивер PTT %1 отказался нажать ключ: %2");
  const char* rig_unconfirmed = MORVANE_TEXT(
      "трансивер PTT %1 не подтвердил нажатие ключа (ключ может быть нажат): %2");
  const char* rig_not_released = MORVANE_TEXT("трансивер PTT %1 не отпустил ключ: %2");
  // The rig's own reasons.
  const char* no_model = MORVANE_TEXT("в Hamlib нет модели трансивера %1");
  const char* no_answer = MORVANE_TEXT("трансивер не ответил за %1 с");  // seconds
  const char* left_unanswered = MORVANE_TEXT(", ответа больше не ждём");
  const char* stopped_answering = MORVANE_TEXT("трансивер перестал отвечать раньше, ответа больше не ждём");
  const char* stopped = MORVANE_TEXT("открытие прервано остановкой программы");
  const char* no_cat = MORVANE_TEXT("в этой программе нет ключа через CAT");
  // A release not confirmed: the radio may still be keyed.
  const char* release_unanswered = MORVANE_TEXT(
      "ключ трансивера, возможно, ещё нажат: нет ответа на отпускание за %1 с");  // seconds
  const char* over_connections = MORVANE_TEXT(" (соединений: %1)");
  const char* may_be_keyed = MORVANE_TEXT("ключ трансивера, возможно, ещё нажат: %1");  // the rig's reason
};
inline constexpr PttTexts kPttTexts{};

// Dialog units to pixels from the dialog font: x by the mean width of the
// letters A-Z a-z over 4, y by the font height over 8, rounded as the
// platform's MulDiv does.
struct DialogUnitScale {
  int average_width;  // pixels, rounded
  int height;         // pixels
};
int UnitsToPixelsX(int units, const DialogUnitScale& scale);
int UnitsToPixelsY(int units, const DialogUnitScale& scale);
// The rounded mean advance of the 52 letters, from their total width.
int AverageLetterWidth(int width_of_52_letters);

}  // namespace morvane
