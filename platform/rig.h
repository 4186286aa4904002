#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace morvane::platform {

// Hamlib's network rig: a rigctld reached over TCP at HOST:PORT.
inline constexpr int32_t kRigctldModel = 2;

// A radio keyed by CAT commands: which rig, and where it is reached.
struct RigAddress {
  int32_t model = 0;    // Hamlib's rig model number
  std::string device;   // the rig's port: a device path, or HOST:PORT for rigctld
  int32_t baud = 0;     // the serial speed; 0 leaves the model's own
  bool operator==(const RigAddress&) const = default;
};

// What a rig call came to: done, or Hamlib's reason (or ours, for a rig
// that did not answer in time).
struct RigResult {
  bool ok = false;
  std::string reason;
  // No answer came in time: the rig may yet carry the command out (a key
  // command late is a radio possibly keyed).
  bool unanswered = false;
};

// A release goes on, on a new connection where the old one no longer
// answers, until the rig answers or this much time has passed.
inline constexpr int kRigReleaseBoundMs = 5000;

// One open rig. Every call is bounded in time: a rig that does not answer
// is given up, and later keys and reads fail at once; a release is tried
// again on a new connection (within kRigReleaseBoundMs). Destroying it
// closes the rig, bounded too.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual RigResult SetPtt(bool on) = 0;
  // What the rig says of its PTT.
  virtual RigResult GetPtt(bool& on) = 0;
};

struct RigOpenResult {
  std::unique_ptr<Rig> rig;  // null when the rig could not be opened
  std::string reason;        // why not
  std::string name;          // the model for the user: "Hamlib Dummy", "Yaesu FT-817"
};

class Rigs {
 public:
  virtual ~Rigs() = default;
  virtual RigOpenResult Open(const RigAddress& address) = 0;
};

// The reason an open gives when it was abandoned for a stop.
inline constexpr const char* kRigOpenStopped = "stopped while opening";

}  // namespace morvane::platform
