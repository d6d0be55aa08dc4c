// The frames table under load: the real frames DataGrid (the sessions and
// frames surface of the main view, over a real main view model's Rows) in a
// window under Qt Quick's software renderer, while rows stream in as a scan
// hands them over (a batch every tick), once with the table sorted by
// Exposure and once without a sort.
//
//   grid_bench [--rows N] [--batch B] [--tick MS] [--heap-reserve 1|0]
//
// Like the program, the bench readies the UI thread's heap after its window's
// first frame (ReserveUiHeap); "--heap-reserve 0" leaves that out, to
// compare.
//
// Prints one JSON object per run: the UI thread's longest frame
// ("longest_frame_ms": a batch's frame from the batch's hand-over, any other
// frame from the window's update request), the median of the batches'
// frames, the time from the first batch to the frame that shows the last
// row ("last_row_ms"), and apart the first frame (the first batch's, which
// makes the table's cells), the one after it, the longest of all the others
// and how many frames there were. Run under a display (xvfb-run).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "app/App.h"
#include "app/HeapReserve.h"
#include "engine/FrameResult.h"
#include "sessions/FrameRow.h"
#include "storage/AppSettings.h"
#include "viewmodels/FrameRowsModel.h"
#include "viewmodels/MainViewModel.h"

Q_IMPORT_QML_PLUGIN(Corvane_ViewsPlugin)

namespace {

using Brannic::App::FrameRow;
using Brannic::App::ViewModels::MainViewModel;

struct Options {
  int Rows = 20000;
  int Batch = MainViewModel::kRowsPerTick;
  int TickMs = MainViewModel::kDrainIntervalMs;
  bool HeapReserve = true;
};

// A light frame as a scan hands it over: mixed exposures (some without one),
// targets, filters, nights and measurements.
std::shared_ptr<FrameRow> MakeRow(int i) {
  static const char* const kExposures[] = {"300", "60", "", "120", "1200", "30", "180"};
  static const char* const kTargets[] = {"M 31", "M 42", "NGC 7000", "IC 1396"};
  static const char* const kFilters[] = {"L", "R", "G", "B", "Ha", "OIII"};
  Brannic::Engine::FrameResult result;
  char name[64];
  std::snprintf(name, sizeof name, "/data/night%02d/light_%05d.fits", i % 30, i);
  result.Path = name;
  result.ExpTime = kExposures[(i * 7919) % 7];
  result.Object = kTargets[i % 4];
  result.Filter = kFilters[(i / 4) % 6];
  result.ImageType = "LIGHT";
  char date[32];
  std::snprintf(date, sizeof date, "2024-%02d-%02dT%02d:%02d:00", 1 + i % 12, 1 + i % 28, 20 + i % 4, i % 60);
  result.DateObs = date;
  result.Instrument = "ZWO ASI2600MM Pro";
  if (i % 5 != 0) {
    result.MedianHfr = 1.5 + (i % 97) / 40.0;
    result.MedianFwhm = 2.5 + (i % 89) / 30.0;
    result.NStars = 50 + i % 400;
  }
  return std::make_shared<FrameRow>(std::move(result), QString::fromLatin1(kTargets[i % 4]));
}

// Calls back on every update request of the window it filters (the event
// that starts the window's next frame).
class UpdateRequestWatch final : public QObject {
 public:
  explicit UpdateRequestWatch(std::function<void()> onRequest) : m_onRequest(std::move(onRequest)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) m_onRequest();
    return false;
  }

 private:
  std::function<void()> m_onRequest;
};

struct RunResult {
  double LongestMs = 0;
  double MedianMs = 0;
  double LastRowMs = 0;
  // The first batch lands in an empty table, which makes all of its cells
  // (the upper half of the table in its own frame, the rest in the next);
  // every later one reuses them.
  double FirstMs = 0;
  double SecondMs = 0;
  double LongestLaterMs = 0;
  int Frames = 0;
};

RunResult Run(QQmlEngine& engine, MainViewModel& vm, const Options& options, bool sorted) {
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
import QtQuick.Window
import Corvane.Views
Window {
    property MainViewModel viewModel: null
    width: 1280
    height: 800
    visible: true
    color: Theme.appBg
    SessionsSurface {
        anchors.fill: parent
        viewModel: parent.Window.window ? parent.Window.window.viewModel : null
    }
}
)",
                    QUrl(QStringLiteral("qrc:/grid_bench.qml")));
  std::unique_ptr<QObject> made(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(&vm)}}));
  if (!made) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    std::exit(1);
  }
  auto* window = qobject_cast<QQuickWindow*>(made.get());
  // As the program does once its window has shown itself (the first run's
  // window here: the heap is the process's).
  static bool reserved = false;
  if (options.HeapReserve && !reserved) {
    reserved = true;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, QCoreApplication::instance(),
        [] { Corvane::App::ReserveUiHeap(QCoreApplication::instance()); }, Qt::SingleShotConnection);
  }
  auto* frames = window->findChild<QQuickItem*>(QStringLiteral("FramesGrid"));
  QObject* model = frames->property("model").value<QObject*>();
  vm.Rows()->Reset({});
  if (sorted) QMetaObject::invokeMethod(model, "sortBy", Q_ARG(int, 4));  // Exposure

  // Let the empty table settle on screen.
  QEventLoop settle;
  QTimer::singleShot(500, &settle, &QEventLoop::quit);
  settle.exec();

  QElapsedTimer clock;
  clock.start();
  std::vector<double> latencies;  // every frame
  std::vector<double> batchFrames;  // the frames that showed a batch
  double handedOver = -1;
  // A frame with no batch waiting (one the table asks for itself, such as the
  // rest of its cells after a first batch) counts from the window's update
  // request.
  double requested = -1;
  double firstBatch = -1;
  double lastRow = -1;
  int made_rows = 0;
  QEventLoop loop;
  UpdateRequestWatch watch([&] {
    if (firstBatch >= 0 && handedOver < 0 && requested < 0) requested = clock.nsecsElapsed() / 1e6;
  });
  window->installEventFilter(&watch);
  QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
    const bool batch = handedOver >= 0;
    const double start = batch ? handedOver : requested;
    handedOver = -1;
    requested = -1;
    if (start < 0) return;
    const double now = clock.nsecsElapsed() / 1e6;
    latencies.push_back(now - start);
    if (batch) batchFrames.push_back(now - start);
    if (made_rows >= options.Rows && lastRow < 0) {
      lastRow = now - firstBatch;
      // One more tick for a frame the last batch's may have asked for.
      QTimer::singleShot(options.TickMs, &loop, &QEventLoop::quit);
    }
  });
  QTimer tick;
  tick.setInterval(options.TickMs);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (made_rows >= options.Rows) return;
    std::vector<std::shared_ptr<FrameRow>> batch;
    const int count = std::min(options.Batch, options.Rows - made_rows);
    for (int i = 0; i < count; ++i) batch.push_back(MakeRow(made_rows + i));
    const double now = clock.nsecsElapsed() / 1e6;
    if (firstBatch < 0) firstBatch = now;
    // A batch still waiting for its frame counts from its own hand-over.
    if (handedOver < 0) handedOver = now;
    vm.Rows()->Append(batch);
    made_rows += count;
  });
  tick.start();
  loop.exec();
  tick.stop();

  RunResult result;
  if (!latencies.empty()) {
    result.FirstMs = latencies.front();
    if (latencies.size() > 1) {
      result.SecondMs = latencies[1];
      result.LongestLaterMs = *std::max_element(latencies.begin() + 1, latencies.end());
    }
    result.Frames = int(latencies.size());
  }
  result.LongestMs = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  std::sort(batchFrames.begin(), batchFrames.end());
  result.MedianMs = batchFrames.empty() ? 0 : batchFrames[batchFrames.size() / 2];
  result.LastRowMs = lastRow;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--rows") options.Rows = value;
    else if (arg == "--batch") options.Batch = value;
    else if (arg == "--tick") options.TickMs = value;
    else if (arg == "--heap-reserve") options.HeapReserve = value != 0;
  }
  // Settings and stored scans in a throwaway home.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  Corvane::App::App::ConfigurePlatform(true);
  Corvane::App::App app(argc, argv);
  Brannic::App::AppSettings settings;
  settings.ShowWelcome = false;
  MainViewModel vm(settings);
  vm.SetShowEveryFrame(true);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  for (const bool sorted : {true, false}) {
    const RunResult r = Run(engine, vm, options, sorted);
    std::printf(
        "{\"sort\": \"%s\", \"heap_reserve\": %s, \"rows\": %d, \"batch\": %d, \"tick_ms\": %d, "
        "\"longest_frame_ms\": %.1f, \"median_frame_ms\": %.1f, \"last_row_ms\": %.0f, \"first_frame_ms\": %.1f, "
        "\"second_frame_ms\": %.1f, \"longest_later_frame_ms\": %.1f, \"frames\": %d}\n",
        sorted ? "Exposure" : "none", options.HeapReserve ? "true" : "false", options.Rows, options.Batch,
        options.TickMs, r.LongestMs, r.MedianMs, r.LastRowMs, r.FirstMs, r.SecondMs, r.LongestLaterMs, r.Frames);
    std::fflush(stdout);
  }
  vm.JoinWorkers();
  return 0;
}
