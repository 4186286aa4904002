/*
 * Shows the station in a window of its own: waterfall, status rows, on-air lamp, last picture and
 * the gallery of saved ones. Data comes in two ways: the station core's hooks bring status
 * changes, frame ends and saved pictures, while the program's tick calls Refresh for the spectrum
 * and the lamp. Much of this is skipped while the window is hidden, so ShowStationWindow catches
 * up before showing it. The gallery is read from disk once, at the first showing with a pictures
 * folder, and after that kept current row by row.
 */
#include "app/station_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QScreen>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QSettings>
#include <QShortcut>
#include <QKeySequence>
#include <QSpinBox>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <algorithm>
#include <filesystem>

#include "app/dialogs.h"
#include "app/gallery_model.h"
#include "app/resources.h"
#include "app/station_steps.h"
#include "app/translation.h"
#include "app/waterfall_view.h"
#include "platform/files/picture_folder.h"

namespace morvane {
namespace {

constexpr const char* kGeometryKey = "window/geometry";
constexpr const char* kIntervalKey = station_keys::kAutosaveInterval;
constexpr const char* kLastScaleKey = "window/last_picture_scale";

QString Text(const char* text) { return Tr(text); }

// Replaces the first mark only and does not scan the inserted text, so a path that itself contains
// "%1" stays whole. "Saved %1" with "/p/a.png" gives "Saved /p/a.png"; a text without the mark
// comes back unchanged.
std::string ReplaceFirst(std::string text, const std::string& mark, const std::string& with) {
  const size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), with);
  return text;
}

}  // namespace

// The program and the settings are kept by reference and must outlive the window. Widgets are made
// before the calls that fill them, and the station's hooks are taken only once all of them exist.
StationWindow::StationWindow(Program& p, QSettings& settings)
    : QWidget(nullptr, Qt::Window), p_(p), settings_(settings) {
  const StationTexts& t = kStationTexts;
  setWindowTitle(Text(t.title));
  setObjectName(QStringLiteral("station"));

  auto* signal_box = new QGroupBox(Text(t.waterfall), this);
  waterfall_ = new WaterfallView(signal_box);
  waterfall_->setObjectName(QStringLiteral("waterfall"));
  (new QVBoxLayout(signal_box))->addWidget(waterfall_);

  auto* status_box = new QGroupBox(Text(t.status), this);
  auto* form = new QFormLayout(status_box);
  // A default status serves to make the rows; the value labels are kept in row order for
  // ShowStatus to fill.
  for (const auto& [label, value] : StatusRows(StationStatus{}, p_.tr)) {
    auto* v = new QLabel(QString::fromStdString(value), status_box);
    v->setMinimumWidth(90);
    values_.push_back(v);
    form->addRow(QString::fromStdString(label), v);
  }
  interval_ = new QSpinBox(status_box);
  interval_->setObjectName(QStringLiteral("interval"));
  interval_->setRange(kAutosaveMinSeconds, kAutosaveMaxSeconds);
  interval_->setSuffix(Text(t.seconds_suffix));
  // Set before the signal is connected, so showing the stored interval does not write it back to
  // the settings.
  interval_->setValue(p_.station_core.autosave_seconds);
  form->addRow(Text(t.interval), interval_);
  connect(interval_, &QSpinBox::valueChanged, this, [this](int seconds) {
    p_.station_core.autosave_seconds = ClampAutosaveSeconds(seconds);
    settings_.setValue(kIntervalKey, p_.station_core.autosave_seconds);
  });

  auto* gallery_box = new QGroupBox(Text(t.gallery), this);
  auto* gallery_layout = new QVBoxLayout(gallery_box);
  gallery_caption_ = new QLabel(gallery_box);
  gallery_caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Rows for every picture kept, thumbnails read as rows are painted.
  gallery_model_ = new GalleryModel(this);
  gallery_ = new QListView(gallery_box);
  gallery_->setModel(gallery_model_);
  // A view does not own its delegate; giving it the view as parent is what frees it.
  gallery_->setItemDelegate(new GalleryDelegate(gallery_));
  gallery_->setObjectName(QStringLiteral("gallery"));
  gallery_->setViewMode(QListView::IconMode);
  gallery_->setIconSize(QSize(RxImage::kWidth, RxImage::kHeight));
  gallery_->setGridSize(QSize(RxImage::kWidth + 14, RxImage::kHeight + 26));
  gallery_->setMovement(QListView::Static);
  gallery_->setResizeMode(QListView::Adjust);
  // With one size for every row, the view can lay out a large folder without asking each item for
  // its size.
  gallery_->setUniformItemSizes(true);
  gallery_->setMinimumHeight(RxImage::kHeight + 40);
  gallery_layout->addWidget(gallery_caption_);
  gallery_layout->addWidget(gallery_);
  gallery_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(gallery_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    // The position is in the viewport's coordinates, which is why the viewport also maps it to the
    // screen below.
    const QModelIndex index = gallery_->indexAt(at);
    if (!index.isValid()) return;
    QMenu* menu = GalleryMenu(index.row());
    // popup returns at once, so the menu cannot be a local object; it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(gallery_->viewport()->mapToGlobal(at));
  });
  connect(gallery_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    OpenPath(index.data(Qt::UserRole).toString(), false);
  });

  on_air_ = new QLabel(this);
  on_air_->setObjectName(QStringLiteral("on_air"));
  on_air_->setAlignment(Qt::AlignCenter);
  on_air_->setMinimumSize(120, 24);
  ShowOnAir({});

  auto* last_box = new QGroupBox(Text(t.last_picture), this);
  auto* last_layout = new QVBoxLayout(last_box);
  last_scale_ = new QComboBox(last_box);
  last_scale_->setObjectName(QStringLiteral("last_scale"));
  for (int k = 1; k <= 4; ++k) last_scale_->addItem(QStringLiteral("×%1").arg(k), k);
  // The setting holds the scale, not the index: a stored 3 selects index 2, while 0, or text that
  // is no number, becomes ×1 and 9 becomes ×4.
  last_scale_->setCurrentIndex(std::clamp(settings_.value(kLastScaleKey, 1).toInt(), 1, 4) - 1);
  last_picture_ = new QLabel(last_box);
  last_picture_->setObjectName(QStringLiteral("last_picture"));
  last_picture_->setAlignment(Qt::AlignCenter);
  last_layout->addWidget(last_scale_);
  last_layout->addWidget(last_picture_, 1);
  // Forced, because a station without a picture yet equals the blank last_shown_, and the label
  // would be left with neither text nor size.
  ShowLastPicture(true);
  connect(last_scale_, &QComboBox::currentIndexChanged, this, [this](int index) {
    settings_.setValue(kLastScaleKey, index + 1);
    ShowLastPicture(true);
  });

  status_line_ = new QLabel(this);
  status_line_->setObjectName(QStringLiteral("status_line"));

  auto* top = new QHBoxLayout;
  top->addWidget(signal_box);
  top->addWidget(status_box, 1);
  top->addWidget(last_box);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(gallery_box, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(on_air_);
  bottom->addWidget(status_line_, 1);
  layout->addLayout(bottom);

  // "Сохранить снимок" from here too, as from the main window's menu.
  const char* keys = "Ctrl+S";
  // The keys are taken from the menu's own table, so both windows answer to the same shortcut;
  // Ctrl+S stands only where the row names none.
  for (const MenuRow& row : MenuTable())
    if (row.id == ids::kSaveSnapshot && row.shortcut) keys = row.shortcut;
  auto* save = new QShortcut(QKeySequence(QString::fromUtf8(keys)), this);
  connect(save, &QShortcut::activated, this, [this] { SaveSnapshot(p_); });

  // This hook holds a bare pointer to the window, unlike those in ListenToStation, so the
  // destructor has to clear it.
  p_.station_core.spectrum.hooks.row_made = [this](const float* power, int bins) {
    waterfall_->AddRow(power, bins);
  };
  ListenToStation();
  resize(660, 520);
  move(10, 190);
  // With nothing stored, restoreGeometry returns false; placed_ then stays false and the first
  // showing puts the window beside the main one.
  placed_ = restoreGeometry(settings_.value(kGeometryKey).toByteArray());
}

// Only row_made is taken back. The other hooks are links in a chain that later listeners may have
// wrapped, so they stay and check their QPointer instead.
StationWindow::~StationWindow() { p_.station_core.spectrum.hooks.row_made = nullptr; }

// After whoever listened before (the page, the publisher): the window
// only shows. The links outlive the window, so each asks whether it is
// still there.
void StationWindow::ListenToStation() {
  StationHooks& h = p_.station_core.hooks;
  const QPointer<StationWindow> self(this);
  // The previous handler is copied into the new one before the assignment replaces it, and is
  // called first. Dropping prev in any of these would silence whoever listened earlier.
  h.status_changed = [prev = h.status_changed, self](const StationStatus& status) {
    if (prev) prev(status);
    if (self && self->isVisible()) self->ShowStatus(status);
  };
  // Not tied to visibility, unlike the others: a hidden window whose gallery is already loaded
  // must still gain the row, since the folder is not read again.
  h.picture_saved = [prev = h.picture_saved, self](const PictureRecord& record) {
    if (prev) prev(record);
    if (!self) return;
    self->PictureSaved(record.path);
    self->StatusLine(ReplaceFirst(self->p_.tr(kStationTexts.saved), "%1", record.path));
  };
  h.frame_ended = [prev = h.frame_ended, self](FrameEndCause cause) {
    if (prev) prev(cause);
    if (self && self->isVisible()) self->ShowLastPicture(false);
  };
  // The input waited for and back: the status reads so at once, not a
  // tick later.
  h.input_waited_for = [prev = h.input_waited_for, self](const std::string& why) {
    if (prev) prev(why);
    if (self && self->isVisible()) self->ShowStatus(CurrentStationStatus(self->p_));
  };
  h.input_back = [prev = h.input_back, self] {
    if (prev) prev();
    if (self && self->isVisible()) self->ShowStatus(CurrentStationStatus(self->p_));
  };
}

// The gallery, status and last picture are brought up to date before show, as the hooks pass over
// the last two while the window is hidden.
void StationWindow::ShowStationWindow() {
  LoadGallery();
  ShowStatus(CurrentStationStatus(p_));
  ShowLastPicture(false);
  Refresh();
  // Done at most once, and not when a stored geometry was restored, so a place the user chose is
  // kept.
  if (!placed_ && beside) PlaceBeside();
  placed_ = true;
  show();
  raise();
  activateWindow();
}

// Right of the main window, else left of it, else below it, on the
// screen the main window is on.
void StationWindow::PlaceBeside() {
  const QRect main = beside->frameGeometry().united(beside->geometry());
  const QScreen* screen = beside->screen();
  const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 4096, 4096);
  // Applies the style first, so that the minimum size hint below is measured with the final fonts
  // and margins.
  ensurePolished();
  const QSize size = this->size().expandedTo(minimumSizeHint());
  // This window's frame is not known before its first show: as the main
  // window's.
  const int frame_w = beside->frameGeometry().width() - beside->width();
  const int frame_h = beside->frameGeometry().height() - beside->height();
  const int gap = 8;
  QPoint at;
  // With the main window's right edge at 900, a width of 660 and a frame of 8, the sum is 900 + 8
  // + 660 + 8 = 1576: it fits a screen ending at 1919 and the window goes to x = 908. On one
  // ending at 1365 the left side is tried next.
  if (main.right() + gap + size.width() + frame_w <= room.right())
    at = QPoint(main.right() + gap, main.top());
  else if (main.left() - gap - size.width() - frame_w >= room.left())
    at = QPoint(main.left() - gap - size.width() - frame_w, main.top());
  else
    at = QPoint(main.left(), main.bottom() + 1 + gap);
  // Pulled up so that the bottom edge stays on the screen: with the room from 0 to 1079, a height
  // of 520 and a frame of 30, y is at most 529. The outer max lets the top win when the window is
  // taller than the room, keeping the title bar in reach.
  at.setY(std::max(room.top(), std::min(at.y(), room.bottom() - size.height() - frame_h)));
  at.setX(std::max(room.left(), at.x()));
  move(at);
}

void StationWindow::ShowStatus(const StationStatus& status) {
  const std::vector<std::pair<std::string, std::string>> rows = StatusRows(status, p_.tr);
  // Rows and labels are paired by position; the double bound keeps the loop inside both lists
  // should their lengths differ.
  for (size_t k = 0; k < rows.size() && k < values_.size(); ++k) {
    const QString value = QString::fromStdString(rows[k].second);
    if (values_[k]->text() != value) values_[k]->setText(value);
  }
}

// The status, the last picture and the gallery follow the station's hooks;
// the tick draws the spectrum line and the lamp.
void StationWindow::Refresh() {
  // Spares averaging the spectrum for a hidden window. The waterfall's rows do not depend on this:
  // they arrive through row_made, hidden or not.
  if (!isVisible()) return;
  ShowOnAir(OnAirNow(p_));
  waterfall_->SetSpectrum(AverageSpectrum(p_.station_core.spectrum));
  waterfall_->SetOffset(MeasuredOffsetHz(p_));
  waterfall_->update();
}

void StationWindow::ShowOnAir(const OnAirState& on_air) {
  // Called every tick, so an unchanged lamp is left alone instead of having its style sheet parsed
  // again. shown_on_air_ starts empty, which lets the constructor's dark state through although it
  // equals a default one.
  if (shown_on_air_ && on_air == *shown_on_air_) return;
  shown_on_air_ = on_air;
  const StationTexts& t = kStationTexts;
  const QString address = QString::fromStdString(on_air.address);
  switch (on_air.state) {
    case OnAir::off:
      on_air_->setText(Text(t.on_air));
      on_air_->setStyleSheet(QStringLiteral("QLabel{background:#303030;color:#606060;font-weight:bold;}"));
      break;
    case OnAir::keyed:
      on_air_->setText(Text(t.on_air) + QStringLiteral("  ") + address);
      on_air_->setStyleSheet(QStringLiteral("QLabel{background:#d00000;color:#ffffff;font-weight:bold;}"));
      break;
    case OnAir::maybe:
      on_air_->setText(Text(t.may_be_on_air) + QStringLiteral("  ") + address);
      on_air_->setStyleSheet(QStringLiteral("QLabel{background:#e0a000;color:#000000;font-weight:bold;}"));
      break;
  }
}

QMenu* StationWindow::GalleryMenu(int row) {
  const StationTexts& t = kStationTexts;
  // The actions keep the path and not the row, because a picture saved while the menu is open
  // shifts the rows.
  const QString path = QString::fromStdString(gallery_model_->Path(row));
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("gallery_menu"));
  const auto item = [menu](const char* name, const char* text) {
    QAction* a = menu->addAction(Text(text));
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  QAction* send = item("send", t.send_picture);
  send->setEnabled(static_cast<bool>(send_picture));
  connect(send, &QAction::triggered, this, [this, path] {
    // Tested again at the click, as the callback may have been unset since the menu was made. The
    // path is handed over in the file system's encoding.
    if (send_picture) send_picture(QFile::encodeName(path).toStdString());
  });
  connect(item("open", t.open_picture), &QAction::triggered, this, [this, path] { OpenPath(path, false); });
  connect(item("show", t.show_in_folder), &QAction::triggered, this,
          [this, path] { OpenPath(QFileInfo(path).absolutePath(), true); });
  connect(item("copy", t.copy_picture), &QAction::triggered, this, [path] {
    QGuiApplication::clipboard()->setImage(QImage(path));
  });
  menu->addSeparator();
  // When the path is no longer in the model, the search finds nothing and nothing is deleted.
  connect(item("remove", t.delete_picture), &QAction::triggered, this, [this, path] {
    // The row may have moved since the menu opened (a picture saved).
    for (int r = 0; r < gallery_model_->rowCount(); ++r)
      if (QString::fromStdString(gallery_model_->Path(r)) == path) return DeletePicture(r);
  });
  return menu;
}

void StationWindow::DeletePicture(int row) {
  const StationTexts& t = kStationTexts;
  const QString path = QString::fromStdString(gallery_model_->Path(row));
  bool yes = false;
  // When set, this callback answers in place of the box, so no dialog is opened.
  if (confirm_delete) {
    yes = confirm_delete(path);
  } else {
    QMessageBox box(QMessageBox::Question, Text(t.delete_caption), Text(t.delete_question).arg(path),
                    QMessageBox::NoButton, this);
    QPushButton* remove = box.addButton(Text(t.delete_picture), QMessageBox::AcceptRole);
    // Cancel is the default button, so a stray Enter deletes nothing.
    box.setDefaultButton(box.addButton(Text(kStationSettingsTexts.cancel), QMessageBox::RejectRole));
    box.exec();
    // Only the delete button counts as yes; Esc or closing the box leaves the picture.
    yes = box.clickedButton() == remove;
  }
  if (!yes) return;
  // To the desktop's trash where it has one, else gone.
  QFile file(path);
  // remove is tried only after the trash has failed, so the error text shown below belongs to the
  // last attempt.
  if (!file.moveToTrash() && !file.remove()) {
    // Both values go into one arg call, which fills the marks in a single pass: a "%2" within the
    // path is not taken for the second mark.
    StatusLine(Text(t.not_deleted).arg(path, file.errorString()).toStdString());
    return;
  }
  gallery_model_->RemoveRow(row);
  ShowCount();
  StatusLine(Text(t.deleted).arg(path).toStdString());
}

// Without anew, an image equal to the one on display is passed over; a change of scale needs anew,
// as the image is then the same but its size is not.
void StationWindow::ShowLastPicture(bool anew) {
  const RxImage& newest = p_.station_core.synced_picture.image;
  if (!anew && newest == last_shown_) return;
  last_shown_ = newest;
  // A blank image means no picture only until the first one has been shown. After that last_any_
  // stays true, and a blank image is drawn like any other.
  if (!last_any_ && newest == RxImage{} ) {
    const int scale = last_scale_->currentData().toInt();
    last_picture_->setFixedSize(RxImage::kWidth * scale, RxImage::kHeight * scale);
    last_picture_->setText(Text(kStationTexts.no_picture_yet));
    return;
  }
  last_any_ = true;
  const int scale = last_scale_->currentData().toInt();
  // QImage only wraps the bytes of last_shown_, without copying them. The row length is passed
  // because QImage would otherwise assume rows padded to four bytes.
  const QImage image(last_shown_.bytes.data(), RxImage::kWidth, RxImage::kHeight, RxImage::kRowBytes,
                     QImage::Format_RGB888);
  last_picture_->setFixedSize(RxImage::kWidth * scale, RxImage::kHeight * scale);
  // Whole pixels, as the view shows them: no smoothing.
  last_picture_->setPixmap(QPixmap::fromImage(image.scaled(RxImage::kWidth * scale,
                                                           RxImage::kHeight * scale)));
}

void StationWindow::StatusLine(const std::string& text) {
  status_line_->setText(QString::fromStdString(text));
}

void StationWindow::PictureSaved(const std::string& path) {
  // Before the window is first shown the folder is not listed at all: it
  // is, with this picture, when the window opens.
  if (!gallery_loaded_) return;
  gallery_model_->AddNewest(path);
  ShowCount();
}

// Returns an empty string on success, else the message for the user. A failure to create the
// folder does not throw, and opening is tried all the same.
std::string StationWindow::OpenFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);  // a first run has none yet
  return OpenPath(QString::fromStdString(path), true);
}

// The failure text goes to the status line, to standard error and to the caller; the menu and the
// double click can therefore ignore the result.
std::string StationWindow::OpenPath(const QString& path, bool folder) {
  if (open_url(QUrl::fromLocalFile(path))) return "";
  // The desktop's handler says nothing of why; where xdg-open is missing
  // that is the reason, else nothing on the desktop takes this kind.
  const StationTexts& t = kStationTexts;
  const QString reason = Text(QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
                                  ? t.no_xdg_open
                                  : t.no_opener);
  const QString text = Text(folder ? t.folder_not_opened : t.picture_not_opened).arg(path, reason);
  StatusLine(text.toStdString());
  std::fprintf(stderr, "morvane: %s\n", text.toUtf8().constData());
  return text.toStdString();
}

void StationWindow::SaveGeometry() { settings_.setValue(kGeometryKey, saveGeometry()); }

void StationWindow::closeEvent(QCloseEvent* event) {
  SaveGeometry();
  QWidget::closeEvent(event);  // hidden, kept for the next time
}

void StationWindow::LoadGallery() {
  // Without a pictures folder the flag stays false, so a later showing tries again.
  if (gallery_loaded_ || !p_.pictures) return;
  gallery_loaded_ = true;
  gallery_model_->SetPictures(platform::SavedPictures(p_.pictures->path()));
  ShowCount();
}

void StationWindow::ShowCount() {
  // Needs p_.pictures to be set: it is called only once the gallery has been loaded, which
  // requires the folder. The count is filled in first, since digits cannot contain a mark that the
  // second arg would replace, while a path could.
  gallery_caption_->setText(Text(kStationTexts.gallery_count)
                                .arg(gallery_model_->rowCount())
                                .arg(QString::fromStdString(p_.pictures->path())));
}

}  // namespace morvane
