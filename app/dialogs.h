#pragma once
// The identifiers of the menu commands, the dialogs and their controls.
#include <cstdint>

#include "video/capture_control.h"

namespace morvane::ids {

// Menu commands. The video items are the capture control's own.
inline constexpr uint32_t kExit = 104;                         // "Выход"
inline constexpr uint32_t kPreview = kPreviewItem;             // 131 "&Контроль"
inline constexpr uint32_t kOverlay = kOverlayItem;             // 132 "&Overlay"
inline constexpr uint32_t kVideoFormat = kVideoFormatItem;     // 134 "Видео &Формат..."
inline constexpr uint32_t kVideoSource = kVideoSourceItem;     // 135 "Видео &Установки..."
inline constexpr uint32_t kVideoDisplay = kVideoDisplayItem;   // 136 "Видео &Дисплей..."
inline constexpr uint32_t kTransmit = 140;                     // "TX"
inline constexpr uint32_t kFirstDriver = kFirstDriverItem;     // driver items 150..153
inline constexpr uint32_t kLastDriver = kFirstDriverItem + platform::kDriverCount - 1;
inline constexpr uint32_t kAbout = 191;            // "О программе..."
inline constexpr uint32_t kPortCom1 = 40009;       // "COM1"
inline constexpr uint32_t kPortCom2 = 40010;       // "COM2"
inline constexpr uint32_t kPortNone = 40011;       // "нет"
inline constexpr uint32_t kReceive = 40015;        // "RX"
inline constexpr uint32_t kTestPattern = 40016;    // "Ч/Б тест"
inline constexpr uint32_t kTuning = 40017;         // "RX установки"
inline constexpr uint32_t kPanel = 40018;          // "RX-TX управление"
// The "Станция" popup.
inline constexpr uint32_t kStationWindow = 41001;  // "Окно станции..."
inline constexpr uint32_t kSaveSnapshot = 41002;   // "Сохранить снимок" (Ctrl+S)
inline constexpr uint32_t kAutosave = 41003;       // "Автосохранение"
inline constexpr uint32_t kOpenPictures = 41004;   // "Открыть папку снимков"
inline constexpr uint32_t kStationSettings = 41010;  // "Настройки станции..." ("Станция")

// Dialogs.
inline constexpr int kTuningDialog = 101;  // "Яркость & Контраст "
inline constexpr int kPanelDialog = 102;   // the RX-TX panel
inline constexpr int kAboutDialog = 300;
inline constexpr int kStationWindowId = 41005;  // the station window itself

// Controls.
inline constexpr int kStatic = -1;
inline constexpr uint32_t kOk = 1;  // "Применить" (101), "OK" (300)
inline constexpr uint32_t kCancel = 2;  // Esc and the close box
inline constexpr uint32_t kPanelRtx = 4;
inline constexpr uint32_t kPanelTx = 5;
inline constexpr uint32_t kPanelRx = 6;
inline constexpr uint32_t kContrastMinus = 1002;
inline constexpr uint32_t kContrastPlus = 1003;
inline constexpr uint32_t kBrightnessMinus = 1004;
inline constexpr uint32_t kBrightnessPlus = 1005;
inline constexpr uint32_t kSyncMinus = 1006;
inline constexpr uint32_t kSyncPlus = 1007;
// The station window's parts.
inline constexpr int kWaterfall = 41006;
inline constexpr int kStatusPane = 41007;
inline constexpr int kGallery = 41008;
inline constexpr int kAutosaveInterval = 41009;

}  // namespace morvane::ids
