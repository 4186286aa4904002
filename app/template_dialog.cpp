/*
 * Builds a fixed-size dialog from a template: dialog units are turned into pixels by the
 * measurements of the dialog font, and each control becomes a push button or a label. Clicks, Esc
 * and Enter all pass through Command to the caller's procedure, and the dialog stays open until
 * that procedure calls End. The procedure gets its initialisation message at the first show, when
 * the constructor has already made the controls.
 */
#include "app/template_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "app/dialog_proc.h"
#include "app/dialogs.h"
#include "app/translation.h"
#include "platform/window/window_caption.h"

namespace morvane {

QFont DialogFont() {
  QFont font(QStringLiteral("Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnitScale DialogScale(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {AverageLetterWidth(letters), metrics.height()};
}

TemplateDialog::TemplateDialog(const DialogTemplate& t, QWidget* owner, Proc proc)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      proc_(std::move(proc)) {
  setFont(DialogFont());
  // Must follow setFont, so that the scale is measured on the font the controls inherit and draw
  // with.
  const DialogUnitScale scale = DialogScale(font());
  auto x = [&](int units) { return UnitsToPixelsX(units, scale); };
  auto y = [&](int units) { return UnitsToPixelsY(units, scale); };
  setWindowTitle(Tr(t.caption));
  setFixedSize(x(t.cx), y(t.cy));
  // Placed from the owner's client area, as the template says.
  QWidget* client = owner;
  if (owner) {
    // An owner without a child named "client" is used whole; with no owner the dialog is not moved
    // at all.
    if (QWidget* central = owner->findChild<QWidget*>(QStringLiteral("client"))) client = central;
    move(client->mapToGlobal(QPoint(x(t.x), y(t.y))));
  }

  QWidget* previous = nullptr;
  for (const ControlTemplate& c : t.controls) {
    const QString text = Tr(c.text);
    QWidget* widget = nullptr;
    if (c.control_class == ControlTemplate::Class::button) {
      auto* button = new QPushButton(text, this);
      button->setAutoDefault(true);
      // The button type sits in the low four bits, so the other style flags are masked off before
      // the comparison.
      button->setDefault((c.style & 0xF) == kBsDefPushButton);
      const uint32_t id = static_cast<uint32_t>(c.id);
      connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
      widget = button;
    } else {
      auto* label = new QLabel(text, this);
      label->setAlignment(((c.style & 0xF) == kSsCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
                          Qt::AlignTop);
      widget = label;
    }
    widget->setGeometry(x(c.x), y(c.y), x(c.cx), y(c.cy));
    widget->setFocusPolicy((c.style & kWsTabStop) ? Qt::StrongFocus : Qt::NoFocus);
    if (c.style & kWsTabStop) {
      // Links each tab stop to the one before it, so Tab follows template order and skips the
      // other controls.
      if (previous) setTabOrder(previous, widget);
      previous = widget;
    }
    controls_.push_back(widget);
  }
}

void TemplateDialog::Command(uint32_t id) { proc_(*this, kWmCommand, id); }

// QDialog::reject is not called: the procedure decides whether Esc or the close box ends the
// dialog.
void TemplateDialog::reject() { Command(ids::kCancel); }

void TemplateDialog::accept() { Command(ids::kOk); }

void TemplateDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  platform::KeepCaptionAsItIs(this);  // the panel's is empty
  // A dialog hidden and shown again gets no second initialisation.
  if (initialised_) return;
  initialised_ = true;
  // False means the procedure has placed the focus itself; true gives it to the first tab stop.
  if (!proc_(*this, kWmInitDialog, 0)) return;
  for (QWidget* widget : controls_)
    if (widget->focusPolicy() == Qt::StrongFocus) {
      widget->setFocus(Qt::TabFocusReason);
      break;
    }
}

}  // namespace morvane
