#pragma once
#include <cstdint>
#include <string>

namespace morvane::platform {

// The main window's menu as the commands address it: items by identifier,
// wherever they sit. An identifier with no item is skipped.
class Menu {
 public:
  virtual ~Menu() = default;
  virtual void CheckItem(uint32_t id, bool checked) = 0;
  // Enabled, or grayed and not choosable.
  virtual void EnableItem(uint32_t id, bool enabled) = 0;
  // A new item at the end of the menu bar's popup at `popup` (from 0).
  virtual void AppendItem(int popup, uint32_t id, const std::string& text) = 0;
  // Shows changes to the menu bar itself.
  virtual void Redraw() = 0;
};

}  // namespace morvane::platform
