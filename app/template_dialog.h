#pragma once
#include <QDialog>
#include <QFont>
#include <functional>
#include <vector>

#include "app/resources.h"
#include "platform/shell.h"

namespace morvane {

// The dialog font: the desktop's sans-serif at 8 points, in place of
// "MS Sans Serif".
QFont DialogFont();
DialogUnitScale DialogScale(const QFont& font);

// A modal dialog laid out from its template in dialog units. Every control
// and Esc or the close box (command 2) reach `proc` as the commands of
// their identifiers; `proc` ends the dialog through End.
class TemplateDialog : public QDialog, public platform::Dialog {
 public:
  using Proc = std::function<bool(platform::Dialog& dialog, uint32_t message, uintptr_t wparam)>;

  TemplateDialog(const DialogTemplate& t, QWidget* owner, Proc proc);

  void End(int result) override { done(result); }
  // The controls in template order.
  const std::vector<QWidget*>& controls() const { return controls_; }

  void reject() override;  // Esc, the close box
  void accept() override;  // Enter with no default button

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Command(uint32_t id);

  Proc proc_;
  std::vector<QWidget*> controls_;
  bool initialised_ = false;
};

}  // namespace morvane
