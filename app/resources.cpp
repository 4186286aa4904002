/*
 * Supplies the menu and the dialogs as plain data and turns dialog units into pixels. The menu is
 * one constant table that callers view in place, while a dialog template is built anew at each
 * request, so it can carry the current call sign. Positions stay in dialog units until the caller
 * scales them with the measured font, and the scaling shares one rounding rule.
 */
#include "app/resources.h"

#include "app/dialogs.h"
#include "common/version.h"

namespace morvane {
namespace {

using K = MenuRow::Kind;

// Row order is structure: a row belongs to the nearest popup above it that is one level up, so
// moving a popup row moves its items too. The level 0 rows also fix the popup numbers, here 0 to
// 3. Checked rows only give the starting marks; nothing in the table ties kPortNone to the COM
// ports or kReceive to kTransmit as exclusive choices.
constexpr MenuRow kMenu[] = {
    {0, K::popup, 0, MORVANE_TEXT("&Файл"), false},
    {1, K::item, ids::kExit, MORVANE_TEXT("Выход"), false},
    {0, K::popup, 0, MORVANE_TEXT("Установки"), false},
    {1, K::item, ids::kPreview, MORVANE_TEXT("&Контроль"), true},
    {1, K::item, ids::kOverlay, "&Overlay", false},
    {1, K::separator, 0, nullptr, false},
    {1, K::item, ids::kVideoFormat, MORVANE_TEXT("Видео &Формат..."), false},
    {1, K::item, ids::kVideoSource, MORVANE_TEXT("Видео &Установки..."), false},
    {1, K::item, ids::kVideoDisplay, MORVANE_TEXT("Видео &Дисплей..."), false},
    {1, K::separator, 0, nullptr, false},
    {1, K::popup, 0, MORVANE_TEXT("РТТ порт"), false},  // Cyrillic Р, Т, Т
    {2, K::item, ids::kPortCom1, "COM1", false},
    {2, K::item, ids::kPortCom2, "COM2", false},
    {2, K::item, ids::kPortNone, MORVANE_TEXT("нет"), true},
    {1, K::item, ids::kTestPattern, MORVANE_TEXT("Ч/Б тест"), false},
    {1, K::item, ids::kTuning, MORVANE_TEXT("RX установки"), false},
    {1, K::item, ids::kPanel, MORVANE_TEXT("RX-TX управление"), false},
    {1, K::separator, 0, nullptr, false},
    {1, K::item, ids::kTransmit, "TX", false},
    {1, K::item, ids::kReceive, "RX", true},
    {1, K::separator, 0, nullptr, false},
    {0, K::popup, 0, MORVANE_TEXT("Станция"), false},
    {1, K::item, ids::kStationWindow, MORVANE_TEXT("Окно станции..."), false},
    {1, K::item, ids::kSaveSnapshot, MORVANE_TEXT("Сохранить снимок"), false, "Ctrl+S"},
    {1, K::item, ids::kAutosave, MORVANE_TEXT("Автосохранение"), false},
    {1, K::separator, 0, nullptr, false},
    {1, K::item, ids::kOpenPictures, MORVANE_TEXT("Открыть папку снимков"), false},
    {1, K::separator, 0, nullptr, false},
    {1, K::item, ids::kStationSettings, MORVANE_TEXT("Настройки станции..."), false},
    {0, K::popup, 0, MORVANE_TEXT("&Инфо"), false},
    {1, K::item, ids::kAbout, MORVANE_TEXT("О программе..."), false},
};

using C = ControlTemplate::Class;
// kBsPushButton is zero, so the tab stop is the only bit set here. The low bits are read by
// control class: the value 1 means a default button on a button and centred text on a static
// control.
constexpr uint32_t kButton = kBsPushButton | kWsTabStop;
constexpr uint32_t kDefaultButton = kBsDefPushButton | kWsTabStop;
constexpr uint32_t kLeftText = kSsLeft | kWsGroup;
constexpr uint32_t kCentredText = kSsCenter | kWsGroup;

// The controls are listed in tab order, not by position: the button at the bottom (y 79) comes
// first. Each adjustment has its minus at x 50 and its plus at x 120, in rows 23 units apart (y
// 10, 33, 56); a further row would need the button moved and the height of 107 raised.
DialogTemplate TuningDialog() {
  return {ids::kTuningDialog,
          kWsPopup | kWsCaption | kWsSysMenu | kDsSetFont,
          6, 18, 188, 107,
          MORVANE_TEXT("Яркость & Контраст "),
          {
              {static_cast<int>(ids::kOk), C::button, MORVANE_TEXT("Применить"), kButton, 50, 79, 120, 15},
              {ids::kStatic, C::static_text, MORVANE_TEXT("Контраст"), kLeftText, 9, 10, 31, 8},
              {ids::kStatic, C::static_text, MORVANE_TEXT("Яркость"), kLeftText, 7, 33, 35, 8},
              {static_cast<int>(ids::kContrastMinus), C::button, "-", kButton, 50, 10, 50, 14},
              {static_cast<int>(ids::kContrastPlus), C::button, "+", kButton, 120, 10, 50, 14},
              {static_cast<int>(ids::kBrightnessMinus), C::button, "-", kButton, 50, 33, 50, 14},
              {static_cast<int>(ids::kBrightnessPlus), C::button, "+", kButton, 120, 33, 50, 14},
              {static_cast<int>(ids::kSyncMinus), C::button, "-", kButton, 50, 56, 50, 14},
              {static_cast<int>(ids::kSyncPlus), C::button, "+", kButton, 120, 56, 50, 14},
              {ids::kStatic, C::static_text, MORVANE_TEXT("Синхро"), kLeftText, 7, 56, 35, 8},
          }};
}

// Tab order runs from the bottom up: RTX, the default button, then TX, then RX at the top. The
// client size follows from the buttons: 7 + 60 + 7 = 74 wide, and 45 + 14 + 7 = 66 high.
DialogTemplate PanelDialog() {
  return {ids::kPanelDialog,
          kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont,
          100, 100, 74, 66,
          "",
          {
              {static_cast<int>(ids::kPanelRtx), C::button, "RTX", kDefaultButton, 7, 45, 60, 14},
              {static_cast<int>(ids::kPanelTx), C::button, "TX", kButton, 7, 25, 60, 14},
              {static_cast<int>(ids::kPanelRx), C::button, "RX", kButton, 7, 7, 60, 14},
          }};
}

// The call sign is copied into the caption and the first line, so a template already built doesn't
// follow a later change; ask for a new one. The last two lines are listed out of step with
// nothing: each text is placed by its own y, whatever its place in the list.
DialogTemplate AboutDialog(const std::string& callsign) {
  return {ids::kAboutDialog,
          kWsPopup | kWsCaption | kWsSysMenu | kDsSetFont,
          6, 18, 202, 92,
          callsign,
          {
              {static_cast<int>(ids::kOk), C::button, "OK", kButton, 46, 71, 109, 15},
              {ids::kStatic, C::static_text, callsign, kCentredText, 30, 16, 135, 8},
              {ids::kStatic, C::static_text, "Use 160 * 120 24 Bit Color or Crash", kCentredText,
               33, 52, 135, 8},
              {ids::kStatic, C::static_text, std::string("Morvane ") + kVersion,
               kCentredText, 29, 28, 135, 8},
              {ids::kStatic, C::static_text, "Receiver: the Morvane project", kLeftText, 48, 40,
               112, 8},
              {ids::kStatic, C::static_text, "Russian texts: Morvane", kLeftText, 62, 61, 112, 8},
          }};
}

// MulDiv(value, numerator, denominator), rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
  // Widened before multiplying, so the product of two ints can't overflow; only the quotient has
  // to fit an int.
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  // Division truncates toward zero, so a negative product is negated, rounded and negated back.
  // With 50 units and a width of 7, 350 + 2 over 4 gives 88 for 87.5, and -50 units give -88;
  // adding the half to -350 directly would give -87.
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

}  // namespace

// The span points at a table with static storage, so it stays valid for the whole run.
std::span<const MenuRow> MenuTable() { return kMenu; }

// The About box is the default case: every id other than the two named gets it, and there is no
// failure result to test for. The call sign matters only there.
DialogTemplate FindDialogTemplate(int id, const std::string& callsign) {
  switch (id) {
    case ids::kTuningDialog:
      return TuningDialog();
    case ids::kPanelDialog:
      return PanelDialog();
    default:
      return AboutDialog(callsign);
  }
}

int UnitsToPixelsX(int units, const DialogUnitScale& scale) {
  return MulDiv(units, scale.average_width, 4);
}

// A height of 107 units with a font 13 pixels high gives 1391 / 8 = 173.875, rounded to 174.
int UnitsToPixelsY(int units, const DialogUnitScale& scale) {
  return MulDiv(units, scale.height, 8);
}

// Adding 26, half of 52, rounds to nearest: a total of 338 (6.5 each) gives 7, while 337 gives 6.
int AverageLetterWidth(int width_of_52_letters) { return (width_of_52_letters + 26) / 52; }

}  // namespace morvane
