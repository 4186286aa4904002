/*
 * Stands in for serial hardware by keeping each port's state in the owner's map. Open hands out a
 * line that holds the owner by reference and finds its entry by device name, so settings and
 * levels outlast the line. The owner must outlive its lines, since destroying one may still note a
 * close.
 */
#include "recording_serial.h"

namespace morvane::testing {
namespace {

class RecordingLine : public platform::SerialLine {
 public:
  RecordingLine(RecordingSerialPorts& owner, std::string device)
      : owner_(owner), device_(std::move(device)) {}
  ~RecordingLine() override { Close(); }

  bool ReadSettings(platform::LineSettings& settings) override {
    owner_.Note("read");
    if (owner_.fail_settings) return false;
    settings = Port().settings;
    return true;
  }
  bool WriteSettings(const platform::LineSettings& settings) override {
    owner_.Note("write");
    Port().settings = settings;
    return true;
  }
  bool ClearErrors() override {
    owner_.Note("clear");
    return true;
  }
  bool SetRts(bool high) override {
    owner_.Note(high ? "RTS 1" : "RTS 0");
    if (owner_.fail_lines) return false;
    Port().rts = high;
    return true;
  }
  bool SetDtr(bool high) override {
    owner_.Note(high ? "DTR 1" : "DTR 0");
    if (owner_.fail_lines) return false;
    Port().dtr = high;
    return true;
  }
  void Close() override {
    // Per line, so the destructor after an explicit Close neither notes a second close nor
    // disturbs a port reopened meanwhile.
    if (closed_) return;
    closed_ = true;
    owner_.Note("close " + device_);
    RecordingSerialPorts::Port& port = Port();
    port.open = false;
    // Without hang-up, RTS left high stays high after the close.
    if (port.settings.hang_up_on_close) port.rts = port.dtr = false;
  }

 private:
  RecordingSerialPorts::Port& Port() { return owner_.ports[device_]; }

  RecordingSerialPorts& owner_;
  std::string device_;
  bool closed_ = false;
};

}  // namespace

platform::SerialOpenResult RecordingSerialPorts::Open(const std::string& device) {
  Note("open " + device);
  auto failure = failing.find(device);
  // Leaves before touching the map: a failed open is noted but makes no entry.
  if (failure != failing.end()) return {nullptr, failure->second};
  Port& port = ports[device];
  port.open = true;
  port.rts = port.dtr = true;
  return {std::make_unique<RecordingLine>(*this, device), 0};
}

}  // namespace morvane::testing
