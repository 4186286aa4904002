#pragma once
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/program.h"
#include "app/station_steps.h"
#include "platform/station.h"

class QComboBox;
class QLabel;
class QMenu;
class QListView;
class QSettings;
class QSpinBox;

namespace morvane {

class GalleryModel;
class WaterfallView;

// The station window ("Станция"): the waterfall and the spectrum line, the
// reception status, the automatic saving interval and the gallery of the
// saved pictures. A normal top-level window; closing it hides it, and its
// size and place are kept in the station settings.
class StationWindow : public QWidget, public platform::StationWindow {
 public:
  StationWindow(Program& p, QSettings& settings);
  ~StationWindow() override;

  void ShowStationWindow() override;
  void Refresh() override;
  void StatusLine(const std::string& text) override;
  void PictureSaved(const std::string& path) override;
  std::string OpenFolder(const std::string& path) override;
  // A saved picture (or its folder) through the desktop: "" when taken,
  // else the status line says why not, as does the result.
  std::string OpenPath(const QString& path, bool folder);

  WaterfallView* waterfall() const { return waterfall_; }
  QListView* gallery() const { return gallery_; }
  GalleryModel* gallery_model() const { return gallery_model_; }
  QSpinBox* interval() const { return interval_; }
  // The status rows' values, in order.
  const std::vector<QLabel*>& status_values() const { return values_; }
  QLabel* status_line() const { return status_line_; }
  // "В ЭФИРЕ": red with the ADDRESS keyed while the radio is keyed; amber
  // "МОЖЕТ БЫТЬ В ЭФИРЕ" while a rig's release is not confirmed; dark
  // otherwise.
  QLabel* on_air() const { return on_air_; }
  // "Последний снимок": the newest complete picture with frame sync (the
  // one a reception's end saves), held while the channel fades, ×1..×4.
  QLabel* last_picture() const { return last_picture_; }
  QComboBox* last_scale() const { return last_scale_; }
  QLabel* gallery_caption() const { return gallery_caption_; }
  void SaveGeometry();

  // The main window: the station window first opens beside it, not over it.
  QWidget* beside = nullptr;
  // "Отправить этот снимок"; unset: the item is grayed.
  std::function<void(const std::string& path)> send_picture;
  // "Удалить" asks first; yes, unless a test answers.
  std::function<bool(const QString& path)> confirm_delete;
  // The gallery's context menu for the picture in `row`, its items named
  // send, open, show, copy and remove for tests.
  QMenu* GalleryMenu(int row);

  // Files and folders go to the desktop's own handlers through this.
  std::function<bool(const QUrl&)> open_url = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
  };

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ListenToStation();
  void ShowStatus(const StationStatus& status);
  void LoadGallery();
  void ShowCount();
  void ShowOnAir(const OnAirState& on_air);
  void ShowLastPicture(bool anew);
  void DeletePicture(int row);
  void PlaceBeside();

  Program& p_;
  QSettings& settings_;
  WaterfallView* waterfall_ = nullptr;
  std::vector<QLabel*> values_;
  QSpinBox* interval_ = nullptr;
  QLabel* status_line_ = nullptr;
  QLabel* on_air_ = nullptr;
  QLabel* last_picture_ = nullptr;
  QComboBox* last_scale_ = nullptr;
  RxImage last_shown_{};
  bool last_any_ = false;  // a picture with sync has come
  std::optional<OnAirState> shown_on_air_;  // what the lamp shows; none before the first
  QLabel* gallery_caption_ = nullptr;
  QListView* gallery_ = nullptr;
  GalleryModel* gallery_model_ = nullptr;
  bool gallery_loaded_ = false;
  bool placed_ = false;  // a place kept from before, or found beside the main window
};

}  // namespace morvane
