#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/rig.h"

namespace morvane::platform {

// Rigs through Hamlib, opened by the program or reached through rigctld
// (model kRigctldModel). Each rig's calls run in order on a thread of its
// own, so a rig that hangs holds up nobody: the caller waits
// kRigCallTimeoutMs (the open kRigOpenTimeoutMs), then gives the rig up.
// A release goes on through new connections up to kRigReleaseBoundMs.
class HamlibRigs : public Rigs {
 public:
  RigOpenResult Open(const RigAddress& address) override;

  // Looked at while an open waits: true abandons it (kRigOpenStopped).
  std::function<bool()> stop_opening;
};

inline constexpr int kRigCallTimeoutMs = 1000;
inline constexpr int kRigOpenTimeoutMs = 3000;

// Hamlib's own list of rig models, by maker and then name.
struct RigModel {
  int32_t model = 0;
  std::string maker;
  std::string name;
};
std::vector<RigModel> HamlibRigModels();

// "Hamlib Dummy" for model 1; "model N" for one Hamlib does not know.
std::string HamlibModelName(int32_t model);

}  // namespace morvane::platform
