/*
 * Builds two modal Qt dialogs by hand and runs them on the spot. The format dialog is a plain list
 * whose row becomes the result once the user confirms, so nothing changes until the caller acts on
 * it. The source dialog works the other way: its controls write straight to the camera as they
 * move, and closing it undoes nothing. The widgets belong to a dialog on the stack and go with it
 * when the function returns.
 */
#include "platform/video/camera_dialogs.h"

#include <QCamera>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace morvane::platform {
namespace {

// A slider over [low, high] in `steps` per unit, calling `set` as it moves.
QSlider* LiveSlider(float low, float high, float value, int steps, QWidget* parent,
                    std::function<void(float)> set) {
  // QSlider holds whole numbers, so values are scaled by `steps`: with 10, the range -2 to 2
  // becomes -20 to 20, and position 7 calls `set` with 0.7.
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(static_cast<int>(std::lround(low * steps)),
                   static_cast<int>(std::lround(high * steps)));
  slider->setValue(static_cast<int>(std::lround(value * steps)));
  // Connected after setValue, so placing the slider at its starting value does not write to the
  // camera.
  QObject::connect(slider, &QSlider::valueChanged, slider,
                   [set, steps](int v) { set(static_cast<float>(v) / steps); });
  return slider;
}

const char* WhiteBalanceName(QCamera::WhiteBalanceMode mode) {
  switch (mode) {
    case QCamera::WhiteBalanceAuto: return "Auto";
    case QCamera::WhiteBalanceManual: return "Manual";
    case QCamera::WhiteBalanceSunlight: return "Sunlight";
    case QCamera::WhiteBalanceCloudy: return "Cloudy";
    case QCamera::WhiteBalanceShade: return "Shade";
    case QCamera::WhiteBalanceTungsten: return "Tungsten";
    case QCamera::WhiteBalanceFluorescent: return "Fluorescent";
    case QCamera::WhiteBalanceFlash: return "Flash";
    case QCamera::WhiteBalanceSunset: return "Sunset";
  }
  return "?";
}

}  // namespace

std::optional<int> RunCameraFormatDialog(const QStringList& formats, int current,
                                         QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("VideoFormat"));
  dialog.setWindowTitle(QStringLiteral("Video format"));
  auto* list = new QListWidget(&dialog);
  list->addItem(QString::fromUtf8(kScaledFormatText));
  list->addItems(formats);
  // Row 0 is the scaled entry, so format 0 sits in row 1. An index outside `formats` selects row
  // 0.
  list->setCurrentRow(current < 0 || current >= formats.size() ? 0 : current + 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
  // Undoes the shift of one: row 0 gives -1, row 3 gives format 2.
  return list->currentRow() - 1;
}

void RunCameraSourceDialog(QCamera& camera, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("VideoSource"));
  dialog.setWindowTitle(QStringLiteral("Video source"));
  auto* form = new QFormLayout;
  const QCamera::Features features = camera.supportedFeatures();

  if (features & QCamera::Feature::ExposureCompensation)
    form->addRow(QStringLiteral("Exposure compensation (EV)"),
                 LiveSlider(-2, 2, camera.exposureCompensation(), 10, &dialog,
                            [&camera](float ev) { camera.setExposureCompensation(ev); }));

  auto* balance = new QComboBox(&dialog);
  // Unsupported modes are skipped, so a row number does not tell the mode; the mode's number
  // travels as the item's data instead.
  for (int m = QCamera::WhiteBalanceAuto; m <= QCamera::WhiteBalanceSunset; ++m) {
    const auto mode = static_cast<QCamera::WhiteBalanceMode>(m);
    if (camera.isWhiteBalanceModeSupported(mode))
      balance->addItem(QString::fromLatin1(WhiteBalanceName(mode)), m);
  }
  // With a single mode there is nothing to choose, and the row is left out.
  if (balance->count() > 1) {
    balance->setCurrentIndex(balance->findData(static_cast<int>(camera.whiteBalanceMode())));
    QObject::connect(balance, &QComboBox::currentIndexChanged, balance, [&camera, balance] {
      camera.setWhiteBalanceMode(
          static_cast<QCamera::WhiteBalanceMode>(balance->currentData().toInt()));
    });
    form->addRow(QStringLiteral("White balance"), balance);
  } else {
    // The box is already a child of the dialog; left alive, it would show up outside the layout.
    delete balance;
  }

  // A camera that reports no temperature (0 or less) starts the slider at 5600.
  if (features & QCamera::Feature::ColorTemperature)
    form->addRow(QStringLiteral("Colour temperature (K)"),
                 LiveSlider(2000, 10000, camera.colorTemperature() > 0 ? camera.colorTemperature() : 5600,
                            1, &dialog,
                            [&camera](float k) { camera.setColorTemperature(static_cast<int>(k)); }));

  if (camera.maximumZoomFactor() > camera.minimumZoomFactor())
    form->addRow(QStringLiteral("Zoom"),
                 LiveSlider(camera.minimumZoomFactor(), camera.maximumZoomFactor(),
                            camera.zoomFactor(), 10, &dialog,
                            [&camera](float z) { camera.setZoomFactor(z); }));

  auto* layout = new QVBoxLayout(&dialog);
  if (form->rowCount() == 0) {
    // The form has no parent until addLayout takes it, so here it must be deleted by hand.
    delete form;
    layout->addWidget(new QLabel(QStringLiteral("The camera offers no settings."), &dialog));
  } else {
    layout->addLayout(form);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  // Qt gives the Close button the reject role, so it arrives as `rejected`.
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace morvane::platform
