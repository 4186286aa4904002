/*
 * Puts a keying failure, reported as data, into a sentence in the window's language.
 * PttReasonWords is the way in for a failure: it has PttLabelWords name the port or rig, has
 * RigWords explain a rig's trouble, and sets both into the sentence for the kind of failure. The
 * sentences come from kPttTexts and pass through Tr, while device names and the system's own words
 * go in untranslated.
 */
#include "app/ptt_words.h"

#include <QString>

#include "app/resources.h"
#include "app/translation.h"

namespace morvane {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The rig's reason: Hamlib's or the system's own words as they are.
QString RigWords(const PttReason& r) {
  const PttTexts& t = kPttTexts;
  const platform::RigWhy& why = r.rig_why;
  // What why.number means depends on the trouble: a model number, a time waited or a count of
  // connections. Only `own` leaves the switch, for the plain reason at the end.
  switch (why.trouble) {
    case platform::RigTrouble::own:
      break;
    case platform::RigTrouble::no_model:
      return Tr(t.no_model).arg(why.number);
    case platform::RigTrouble::no_answer:
      return Tr(t.no_answer).arg(Q(platform::SecondsNumber(why.number))) +
             (why.given_up ? Tr(t.left_unanswered) : QString());
    case platform::RigTrouble::given_up:
      return Tr(t.stopped_answering);
    case platform::RigTrouble::permission:
      return Tr(t.permission);
    case platform::RigTrouble::stopped:
      return Tr(t.stopped);
    case platform::RigTrouble::no_cat:
      return Tr(t.no_cat);
    case platform::RigTrouble::release_unanswered: {
      // The time comes from the constant because number counts connections here: 3 adds the phrase
      // with 3, while 1 adds nothing.
      QString text = Tr(t.release_unanswered).arg(Q(platform::SecondsNumber(platform::kRigReleaseBoundMs)));
      if (why.number > 1) text += Tr(t.over_connections).arg(why.number);
      if (!why.text.empty()) text += QStringLiteral(" (") + Q(why.text) + QStringLiteral(")");
      return text;
    }
    case platform::RigTrouble::may_be_keyed:
      return Tr(t.may_be_keyed).arg(Q(why.text));
  }
  return Q(r.reason);
}

}  // namespace

std::string PttLabelWords(const PttLabel& l) {
  const PttTexts& t = kPttTexts;
  QString what = Q(l.device);
  if (l.rig && l.rigctld) {
    what = Tr(t.rigctld).arg(Q(l.device));
  } else if (l.rig) {
    // Both values go in through one arg() call, so a "%1" inside a rig's name is not taken for a
    // place to fill; that overload takes strings, hence QString::number. Model 5 on /dev/ttyS0 at
    // 9600 baud reads as name (model 5), device, speed; an empty device or a baud of 0 leaves its
    // part out.
    what = Tr(t.rig).arg(l.rig_name.empty() ? Tr(t.unnamed_rig) : Q(l.rig_name), QString::number(l.model));
    if (!l.device.empty()) what += Tr(t.on_device).arg(Q(l.device));
    if (l.baud > 0) what += Tr(t.at_baud).arg(l.baud);
  }
  // The menu item leads and the description moves into brackets, as in "COM1 (/dev/ttyS0)".
  if (!l.item.empty()) what = Q(l.item) + QStringLiteral(" (") + what + QStringLiteral(")");
  return what.toStdString();
}

std::string PttReasonWords(const PttReason& r) {
  const PttTexts& t = kPttTexts;
  const QString label = Q(PttLabelWords(r.label));
  // rig_why is consulted only for a rig; a serial port has just its plain reason, which the
  // `system` case shows as it is.
  const QString why = r.label.rig ? RigWords(r) : Q(r.reason);
  QString text;
  switch (r.trouble) {
    case PttTrouble::no_device:
      text = Tr(t.cannot_open_port).arg(label, Tr(t.no_device));
      break;
    case PttTrouble::permission:
      text = Tr(t.cannot_open_port).arg(label, Tr(t.permission));
      break;
    case PttTrouble::not_serial:
      text = Tr(t.cannot_open_port).arg(label, Tr(t.not_serial));
      break;
    case PttTrouble::busy:
      text = Tr(t.cannot_open_port).arg(label, Tr(t.busy));
      break;
    case PttTrouble::system:
      text = Tr(t.cannot_open_port).arg(label, why);
      break;
    case PttTrouble::rig_open:
      text = Tr(t.cannot_open_rig).arg(label, why);
      // Only a rigctld connection depends on another program running, so only it gets the hint.
      if (r.label.rigctld) text += Tr(t.rigctld_hint);
      break;
    case PttTrouble::lines_not_raised:
      text = Tr(t.lines_not_raised).arg(label);
      break;
    case PttTrouble::lines_not_dropped:
      text = Tr(t.lines_not_dropped).arg(label);
      break;
    case PttTrouble::rig_refused:
      text = Tr(t.rig_refused).arg(label, why);
      break;
    // Kept apart from a refusal, since after an unconfirmed keying the radio may be on the air.
    case PttTrouble::rig_unconfirmed:
      text = Tr(t.rig_unconfirmed).arg(label, why);
      break;
    case PttTrouble::rig_not_released:
      text = Tr(t.rig_not_released).arg(label, why);
      break;
  }
  return text.toStdString();
}

}  // namespace morvane
