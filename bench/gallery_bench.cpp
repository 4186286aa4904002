// The station window's gallery over a pictures folder of N saved pictures
// (made once per N): the time to open the window on it, painted once, and
// how far the resident memory grows while the gallery is opened and then
// scrolled through every row, a screen painted at each step. Each run is
// a child process of its own with a fresh QApplication, so no run's freed
// memory hides the next one's growth; the child reports through a pipe.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QListView>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "app/program.h"
#include "app/station_window.h"
#include "platform/files/picture_folder.h"
#include "support/gallery_pictures.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

// The resident set now, in bytes.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

struct GalleryRun {
  double open_s = 0;      // the window made, shown and painted once
  double scroll_s = 0;    // every row painted once after that
  double open_growth_bytes = 0;  // the resident set's growth once open
  double growth_bytes = 0;       // the most it grew over both
  double rows = 0;
};

// In the child: the station window over `folder`, as the desktop opens it.
GalleryRun OpenAndScroll(const std::string& folder, const std::string& config) {
  static int argc = 1;
  static char name[] = "morvane-bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  auto program = std::make_unique<Program>();
  platform::PngPictureFolder pictures(folder);
  program->pictures = &pictures;
  QSettings settings(QString::fromStdString(config), QSettings::IniFormat);
  {
    // Qt's first window and first paint cost the same whatever the folder.
    QWidget warm;
    warm.resize(100, 100);
    warm.show();
    warm.grab();
  }
  QApplication::processEvents();
  GalleryRun run;
  const double before = ResidentBytes();
  double most = before;
  QElapsedTimer clock;
  clock.start();
  StationWindow window(*program, settings);
  window.ShowStationWindow();
  QApplication::processEvents();
  window.grab();
  run.open_s = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
  most = std::max(most, ResidentBytes());
  run.open_growth_bytes = most - before;

  QAbstractItemView* gallery = window.gallery();
  const int rows = gallery->model()->rowCount();
  run.rows = rows;
  clock.restart();
  // Three thumbnails a line at the window's size: a line's step paints
  // every row on the way.
  for (int row = 0; row < rows; row += 3) {
    gallery->scrollTo(gallery->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    gallery->viewport()->grab();
    if (row % 300 == 0) most = std::max(most, ResidentBytes());
  }
  run.scroll_s = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
  most = std::max(most, ResidentBytes());
  run.growth_bytes = most - before;
  return run;
}

// The folder of `count` pictures, made on first use and kept for the
// runs after.
const testing::TempDir& Folder(int count) {
  static std::map<int, std::unique_ptr<testing::TempDir>> folders;
  std::unique_ptr<testing::TempDir>& dir = folders[count];
  if (!dir) {
    dir = std::make_unique<testing::TempDir>();
    testing::WriteGalleryPictures(dir->path / "pictures", count);
  }
  return *dir;
}

void BM_StationWindowGallery(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const testing::TempDir& dir = Folder(count);
  GalleryRun total;
  for (auto _ : state) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      const GalleryRun run = OpenAndScroll(dir / "pictures", dir / "station.ini");
      const ssize_t written = write(pipe_ends[1], &run, sizeof run);
      _exit(written == static_cast<ssize_t>(sizeof run) ? 0 : 1);
    }
    close(pipe_ends[1]);
    GalleryRun run;
    const ssize_t got = read(pipe_ends[0], &run, sizeof run);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof run) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the gallery's run failed");
      return;
    }
    state.SetIterationTime(run.open_s);
    total.open_s += run.open_s;
    total.scroll_s += run.scroll_s;
    total.growth_bytes = std::max(total.growth_bytes, run.growth_bytes);
    total.open_growth_bytes = std::max(total.open_growth_bytes, run.open_growth_bytes);
    total.rows = run.rows;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pictures"] = total.rows;
  state.counters["open_ms"] = 1e3 * total.open_s / n;
  state.counters["scroll_all_ms"] = 1e3 * total.scroll_s / n;
  state.counters["rss_open_MB"] = total.open_growth_bytes / (1024.0 * 1024.0);
  state.counters["rss_growth_MB"] = total.growth_bytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_StationWindowGallery)
    ->Arg(100)
    ->Arg(3000)
    ->Arg(20000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane
