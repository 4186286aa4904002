#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/rig.h"
#include "platform/serial_line.h"

namespace morvane {

// The devices that the port names "COM1:" and "COM2:" stand for. A port
// item with a rig is keyed by CAT through it instead of RTS and DTR.
struct PttPortNames {
  PttPortNames() = default;
  PttPortNames(std::string one, std::string two) : com1(std::move(one)), com2(std::move(two)) {}
  std::string com1 = "/dev/ttyS0";
  std::string com2 = "/dev/ttyS1";
  std::optional<platform::RigAddress> com1_rig, com2_rig;
};

// How one port item keys the radio: RTS and DTR of a serial device, or a
// rig by CAT.
struct PttAddress {
  std::string device;                       // the serial device, when there is no rig
  std::optional<platform::RigAddress> rig;  // keyed by CAT
  bool operator==(const PttAddress&) const = default;
};

// The address of port item 1 (COM1) or 2 (COM2), and setting it; a rig
// leaves the item's serial device as it was.
PttAddress PortAddress(const PttPortNames& names, int32_t port);
void SetPortAddress(PttPortNames& names, int32_t port, const PttAddress& address);

// Keying the transmitter through the RTS and DTR lines of one serial port,
// or through a rig's CAT commands.
struct PttKeying {
  platform::SerialPorts* ports = nullptr;  // where ports are opened; none: every open fails
  platform::Rigs* rigs = nullptr;          // where rigs are opened; none: every rig fails
  PttPortNames port_names;
  std::unique_ptr<platform::SerialLine> ptt_handle;  // null when no port is open
  std::unique_ptr<platform::Rig> rig;                // the rig while one is open
  // The device the last OpenPttPort with a port name tried, and the errno
  // of its failure (0 when it opened), for a tool that tells the user why.
  // For a rig: its address, its model's name, and Hamlib's reason.
  std::string last_device;
  int open_error = 0;
  std::optional<platform::RigAddress> last_rig;
  std::string rig_name;
  std::string rig_error;
  platform::RigWhy rig_why;  // rig_error as data, where the rig gave it
  // Whether a line change of the last SetPtt failed (a device without
  // modem lines, a port unplugged, a rig that refused), for a tool that
  // checks; the keying itself goes on regardless.
  bool line_change_failed = false;
  // Whether the rig gave no answer in time to the last SetPtt: a key
  // command may yet have keyed it, a release may not have released it.
  bool rig_unanswered = false;
};

// "COM1:" and "COM2:" by the mapping; any other name is a device path.
std::string PttDevice(const PttPortNames& names, const std::string& name);

// Whether the port name stands for a rig keyed by CAT.
bool PttNameIsRig(const PttPortNames& names, const std::string& name);

// Closes any open port, then opens the named one with both lines low.
// Returns 1 on success, 0 when the port cannot be opened; "close" only
// closes and returns 1. A name whose item has a rig opens the rig.
int32_t OpenPttPort(PttKeying& ptt, const std::string& name);
// Closes any open port or rig, then opens this address's.
int32_t OpenPttAddress(PttKeying& ptt, const PttAddress& address);
void ClosePttPort(PttKeying& ptt);
// The second half of opening a rig, for a rig opened elsewhere (off the
// window's thread): closes any open port, then keeps what Rigs::Open gave
// for `address` as OpenPttPort would. Returns 1 when it holds a rig.
int32_t TakeOpenedRig(PttKeying& ptt, const platform::RigAddress& address,
                      platform::RigOpenResult opened);
// Nonzero raises RTS, then DTR; zero drops RTS, then DTR. A rig is told
// to key or release. No port: nothing (and no failure).
void SetPtt(PttKeying& ptt, int32_t on);

// What a message names a port or rig by, as data: the window words it in
// its own language, PttLabelText in English.
struct PttLabel {
  std::string item;    // "COM1" or "COM2" for a port item, "" for a device or ADDRESS given as is
  std::string device;  // the serial device, the rig's port, or rigctld's HOST:PORT
  bool rig = false;
  bool rigctld = false;
  std::string rig_name;  // the model's name; "" when Hamlib gave none
  int32_t model = 0;
  int32_t baud = 0;  // 0: the model's own
};

// Why keying failed, as data: what failed, on what, and the system's or
// the rig's own reason.
enum class PttTrouble : uint8_t {
  no_device,        // the port's device is missing
  permission,       // not ours to open: the dialout group
  not_serial,       // not a serial port
  busy,             // another program has it
  system,           // the system's reason, as it gives it
  rig_open,         // the rig could not be opened: its reason
  lines_not_raised,
  lines_not_dropped,
  rig_refused,      // a key the rig refused
  rig_unconfirmed,  // a key the rig gave no answer to (it may be keyed)
  rig_not_released,
};
struct PttReason {
  PttTrouble trouble = PttTrouble::system;
  PttLabel label;
  std::string reason;  // strerror's or the rig's text
  platform::RigWhy rig_why;  // the rig's reason as data; RigTrouble::own: `reason` is all
};

PttLabel PttLabelOf(const PttKeying& ptt, const std::string& name);
// Why OpenPttPort failed; why the last SetPtt failed.
PttReason PttOpenReason(const PttKeying& ptt, const std::string& name);
PttReason PttLineReason(const PttKeying& ptt, const std::string& name, bool on);

// In English: "COM1 (/dev/ttyS0)", the device path, or the rig as
// "Hamlib Dummy (Hamlib model 1) on /dev/ttyUSB0" / "rigctld at HOST:PORT".
std::string PttLabelText(const PttLabel& label);
// In English: "cannot open the PTT port COM1 (/dev/ttyS0): permission
// denied; ..." with a hint where one helps, "cannot open the rig ...:
// Hamlib's reason", "RTS and DTR could not be raised on COM1 (/dev/ttyS0)
// ...", or "the rig ... refused to key: reason" ("did not confirm the key
// (it may be keyed)" when it gave no answer in time).
std::string PttReasonText(const PttReason& reason);

// PttLabelOf, PttOpenReason and PttLineReason in English: for morvane-cli,
// the notes and the boxes.
std::string PttPortLabel(const PttKeying& ptt, const std::string& name);
std::string PttOpenFailure(const PttKeying& ptt, const std::string& name);
std::string PttLineFailure(const PttKeying& ptt, const std::string& name, bool on);

}  // namespace morvane
