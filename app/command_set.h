#pragma once
#include <cstdint>

#include "app/program.h"

namespace morvane {

inline constexpr const char* kErrorCaption = "error";
inline constexpr const char* kTransmitterFailed = "dsinit failed";
inline constexpr const char* kReceiverFailed = "could not start recording";
inline constexpr const char* kSettingsNotSaved = "could not save the receiver settings";

// The main window's command handler. The whole of wparam is compared, so a
// value with anything in its high word does nothing; lparam is not read.
int32_t OnCommand(Program& p, uintptr_t wparam, intptr_t lparam);

// The transmitter off as "TX" switches it: PTT dropped (RTS, then DTR), the
// ring stopped and the writer joined, the port closed, the port items
// enabled again. Nothing when it is off.
void SwitchTransmitterOff(Program& p);

// A rig opened for "TX" off the window's thread: once the open is done,
// the transmitter start goes on (or the box says why not). For the tick.
void GoOnWithRigOpen(Program& p);
// A rig still being opened is given up and closed unkeyed: for the end.
void AbandonRigOpen(Program& p);
// A rig's release off the window's thread, once done (or, with `wait`,
// waited for: the end of the run): a release not confirmed is noted.
void WatchRigRelease(Program& p, bool wait);

// Capture started, receiver_running set from it, the failure said in a box.
void StartReception(Program& p);

}  // namespace morvane
