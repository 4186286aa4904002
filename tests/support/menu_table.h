#pragma once
// The program's own menu bar in Russian as a user reads it: each popup,
// then its items indented, each with its identifier and check mark, "---"
// for a separator. "Станция" is not in it: it stands between "Установки"
// and "&Инфо".
#include <string>
#include <vector>

namespace morvane::testing {

inline const std::vector<std::string> kRussianMenuBar = {
    "&Файл",
    "  104 Выход",
    "Установки",
    "  131 &Контроль [x]",
    "  132 &Overlay",
    "  ---",
    "  134 Видео &Формат...",
    "  135 Видео &Установки...",
    "  136 Видео &Дисплей...",
    "  ---",
    "  РТТ порт",
    "    40009 COM1",
    "    40010 COM2",
    "    40011 нет [x]",
    "  40016 Ч/Б тест",
    "  40017 RX установки",
    "  40018 RX-TX управление",
    "  ---",
    "  140 TX",
    "  40015 RX [x]",
    "  ---",
    "&Инфо",
    "  191 О программе...",
};

// The rows of "&Инфо", the last popup.
inline constexpr size_t kRussianInfoRows = 2;

}  // namespace morvane::testing
