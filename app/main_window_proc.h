#pragma once
#include "app/program.h"

namespace morvane {

// The main window's steps, in the order the window runs them. The shell
// calls OnCreate while the window is being made, before main_window is set.
void OnCreate(Program& p, WindowHandle window);
// Every 500 ms: the poll, then the repaint may happen again, then the meter.
void OnTimer(Program& p);
// A frame end of the receiver, while the poll runs: the picture view is
// repainted at once, as the frame left it, when a tick has asked for it
// since the last repaint; so at most once per tick. OnCreate hooks it to
// the receiver.
void OnFrameEnd(Program& p);
// The close box, Alt+F4 or a stop signal: reception stopped, the timer
// killed, capture torn down, the window destroyed.
void OnClose(Program& p);
// The "Установки" popup opens: 131 and 132 from the capture status.
void OnSettingsMenuShown(Program& p);
void OnMoveOrSize(Program& p);

// At process end, after the message loop: a transmitter still on is
// switched off as "TX" does, so the radio is never left keyed.
void OnProcessEnd(Program& p);

// A capture that stopped on its own is tried again this often (2 s).
inline constexpr int32_t kInputRetryTicks = 4;

// The sound output or the capture that stopped on its own, as the user
// learns of it.
std::string OutputStoppedMessage(const Program& p);
std::string CaptureStoppedMessage(const Program& p);
std::string OverrunMessage(const Program& p);
std::string OverrunTotal(const Program& p);
// "waiting for NAME" while the capture is waited for, else empty: for a
// status line.
std::string SoundStatus(const Program& p);

}  // namespace morvane
