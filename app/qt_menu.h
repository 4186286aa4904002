#pragma once
#include <QMenuBar>
#include <functional>

#include "platform/menu.h"

class QAction;
class QMenu;

namespace morvane {

// The menu bar built from the menu table. Every action carries its
// identifier and hands it to `on_command` when chosen; check marks and
// grayed items are the commands' to set, never Qt's own toggling.
class QtMenu : public platform::Menu {
 public:
  QtMenu(QMenuBar* bar, std::function<void(uint32_t id)> on_command,
         std::function<void()> on_settings_shown);

  void CheckItem(uint32_t id, bool checked) override;
  void EnableItem(uint32_t id, bool enabled) override;
  void AppendItem(int popup, uint32_t id, const std::string& text) override;
  void Redraw() override;

  QAction* Item(uint32_t id) const;  // nullptr when there is none
  QMenu* Popup(int index) const;

 private:
  QAction* AddItem(QMenu* menu, uint32_t id, const QString& text);

  QMenuBar* bar_;
  std::function<void(uint32_t)> on_command_;
};

// The identifier an action carries.
uint32_t ItemId(const QAction* action);

}  // namespace morvane
