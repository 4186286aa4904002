#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace morvane::platform {

// The line settings of a serial port as the PTT keying sees them. What is
// not named here (input modes, control characters, ...) the port keeps.
struct LineSettings {
  uint32_t speed = 0;  // bits per second, 0 when the port's speed has no number
  uint8_t byte_size = 8;  // 5 to 8
  enum class Parity : uint8_t { none, odd, even, mark, space } parity = Parity::none;
  uint8_t stop_bits = 1;  // 1 or 2
  bool out_cts_flow = false;   // output held back while CTS is low
  bool out_dsr_flow = false;   // output held back while DSR is low
  bool rts_handshake = false;  // RTS driven by the receive buffer, not by SetRts
  bool dtr_handshake = false;  // DTR driven by the port, not by SetDtr
  bool hang_up_on_close = false;  // both lines dropped when the port is closed
};

// One open serial port. Closing it (Close or the destructor) releases the
// device; the results of the other operations may be ignored by callers.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  virtual bool ReadSettings(LineSettings& settings) = 0;
  virtual bool WriteSettings(const LineSettings& settings) = 0;
  // Forgets pending line errors and any bytes waiting in either direction.
  virtual bool ClearErrors() = 0;
  virtual bool SetRts(bool high) = 0;
  virtual bool SetDtr(bool high) = 0;
  virtual void Close() = 0;
};

struct SerialOpenResult {
  std::unique_ptr<SerialLine> line;  // null when the port could not be opened
  int error = 0;                     // errno of the failed open, 0 on success
};

// Opens serial ports by device name, for reading and writing, without
// making any of them the controlling terminal.
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  virtual SerialOpenResult Open(const std::string& device) = 0;
};

}  // namespace morvane::platform
