/*
 * Builds the menu bar by walking the flat menu table, nesting each row by its level, and routes
 * chosen items to one command callback. An action keeps its identifier in its own data, and
 * lookups search the live menus instead of a separate map, so items appended later are found the
 * same way. Changes by identifier do nothing when no item matches.
 */
#include "app/qt_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <vector>

#include "app/resources.h"
#include "app/translation.h"
#include "video/capture_control.h"

namespace morvane {

uint32_t ItemId(const QAction* action) { return action->data().toUInt(); }

QtMenu::QtMenu(QMenuBar* bar, std::function<void(uint32_t)> on_command,
               std::function<void()> on_settings_shown)
    : bar_(bar), on_command_(std::move(on_command)) {
  std::vector<QMenu*> open;  // the popup being filled at each level
  for (const MenuRow& row : MenuTable()) {
    // Cuts the stack to the popups that enclose this row. After the port submenu the stack holds
    // two popups; the next level 1 row cuts it to one, so it lands in the settings popup again.
    open.resize(static_cast<size_t>(row.level));
    const QString text = row.text ? Tr(row.text) : QString();
    switch (row.kind) {
      case MenuRow::Kind::popup:
        open.push_back(row.level == 0 ? bar_->addMenu(text) : open.back()->addMenu(text));
        break;
      case MenuRow::Kind::separator:
        open.back()->addSeparator();
        break;
      case MenuRow::Kind::item:
      {
        QAction* action = AddItem(open.back(), row.id, text);
        if (row.shortcut) action->setShortcut(QKeySequence(QString::fromUtf8(row.shortcut)));
        // Goes by identifier, not by the action at hand, so identifiers in the table must be
        // unique.
        CheckItem(ItemId(action), row.checked);
        break;
      }
    }
  }
  // Must follow the loop: the popup is looked up among those already on the bar.
  QObject::connect(Popup(kSettingsPopup), &QMenu::aboutToShow, bar_, std::move(on_settings_shown));
}

QAction* QtMenu::AddItem(QMenu* menu, uint32_t id, const QString& text) {
  QAction* action = menu->addAction(text);
  action->setData(id);
  // The connection ends with bar_, its context object. The lambda also uses this object, which
  // must live as long as its items can be chosen.
  QObject::connect(action, &QAction::triggered, bar_, [this, action] {
    // Qt has just flipped a checked item's mark; the command sets it.
    if (action->isCheckable()) action->setChecked(!action->isChecked());
    on_command_(ItemId(action));
  });
  return action;
}

QMenu* QtMenu::Popup(int index) const {
  // Popups are numbered from 0 by their place on the bar, so the order of the level 0 rows decides
  // which one an index means.
  const QList<QAction*> popups = bar_->actions();
  if (index < 0 || index >= popups.size()) return nullptr;
  return popups[index]->menu();
}

QAction* QtMenu::Item(uint32_t id) const {
  std::vector<QMenu*> menus;
  for (QAction* a : bar_->actions())
    if (a->menu()) menus.push_back(a->menu());
  // Breadth first: menus grows as submenus turn up, which would invalidate an iterator, hence the
  // index.
  for (size_t k = 0; k < menus.size(); ++k)
    for (QAction* a : menus[k]->actions()) {
      // Separators are skipped because their unset data reads as 0 and would match an id of 0.
      if (a->menu())
        menus.push_back(a->menu());
      else if (!a->isSeparator() && ItemId(a) == id)
        return a;
    }
  return nullptr;
}

void QtMenu::CheckItem(uint32_t id, bool checked) {
  QAction* action = Item(id);
  if (!action) return;
  // Only a checked item is checkable, so an unchecked one shows no box.
  if (checked) action->setCheckable(true);
  action->setChecked(checked);
  if (!checked) action->setCheckable(false);
}

void QtMenu::EnableItem(uint32_t id, bool enabled) {
  if (QAction* action = Item(id)) action->setEnabled(enabled);
}

void QtMenu::AppendItem(int popup, uint32_t id, const std::string& text) {
  if (QMenu* menu = Popup(popup)) AddItem(menu, id, Tr(text));
}

void QtMenu::Redraw() { bar_->update(); }

}  // namespace morvane
