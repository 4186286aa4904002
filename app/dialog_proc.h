#pragma once
#include <cstdint>

#include "app/program.h"
#include "platform/shell.h"

namespace morvane {

inline constexpr uint32_t kWmInitDialog = 0x0110;
inline constexpr uint32_t kWmCommand = 0x0111;

// The one procedure of the three dialogs; true when it handled the message.
// It dispatches on the control identifier alone.
bool DialogProc(Program& p, platform::Dialog& dialog, uint32_t message, uintptr_t wparam,
                intptr_t lparam);

}  // namespace morvane
