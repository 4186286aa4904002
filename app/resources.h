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
  const char* title = "Станция";
  const char* waterfall = "Спектр и водопад, 0 … 3000 Гц";
  const char* status = "Приём";
  const char* interval = "Автосохранение каждые";
  const char* seconds_suffix = " с";
  const char* gallery = "Снимки";
  const char* gallery_count = "Снимков: %1 в %2";  // the count, the folder
  // The status rows, in order.
  const char* state = "Состояние";
  const char* searching = "поиск";
  const char* receiving = "приём";
  const char* frames = "Кадров с начала";
  const char* reception_frames = "Кадров этого приёма";
  const char* recent_syncs = "Синхро в последних кадрах";
  const char* of = " из ";
  const char* level = "Уровень входа";
  const char* snr = "Сигнал/шум";
  const char* offset = "Отстройка";
  const char* clock = "Ошибка часов";
  const char* not_measured = "—";
  const char* nothing_to_save = "Приёмник выключен, идёт передача: снимок не сохранён";
  const char* saved = "Сохранён снимок ";
};
inline constexpr StationTexts kStationTexts{};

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
