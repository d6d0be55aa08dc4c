// The Upload surface of the real main view over the real view models, with
// 1,000 upload groups and 1,000 remembered target corrections: how long from
// the Upload tab's Groups replaced (a regrouping) to the next frame drawn,
// and from a keystroke in a row's target box to the next frame drawn (the
// correction stored in uploader.json on the way). Peer in the same run: the
// same target write through BatchGroupRow::TargetLabel on a view model with
// no view, and uploader.json's save alone, so the figures show what the view
// adds and what the save takes.
//
//   build/bin/upload_view_bench [--home DIR] [--groups N] [--repeat R]
//
// DIR (default build/upload-view-bench-home) holds the settings folder: put
// it on the machine's disk, not on a tmpfs. Offscreen platform, the
// program's software renderer. Prints medians and maxima in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "app/App.h"
#include "engine/FrameResult.h"
#include "sessions/FrameRow.h"
#include "storage/AppSettings.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/MainViewModel.h"

Q_IMPORT_QML_PLUGIN(Corvane_ViewsPlugin)

using namespace Brannic::App;
using Clock = std::chrono::steady_clock;
using ViewModels::MainViewModel;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median = 0, max = 0;
};
Stats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.empty() ? 0 : v[v.size() / 2], v.empty() ? 0 : v.back()};
}

// Two light frames per group: N targets, one rig, one site.
std::vector<FrameRowPtr> MakeRows(int groups) {
  std::vector<FrameRowPtr> rows;
  for (int g = 0; g < groups; ++g) {
    const QString name = QStringLiteral("Field %1").arg(g, 4, 10, QChar('0'));
    for (int i = 0; i < 2; ++i) {
      Brannic::Engine::FrameResult result;
      result.ImageType = "LIGHT";
      result.Path = QStringLiteral("/data/astro/%1/Light_%2.fits").arg(name).arg(i).toStdString();
      auto& h = *result.Header;
      h.Set("OBJECT", name.toStdString());
      h.Set("SITELAT", "52.23");
      h.Set("SITELONG", "21.01");
      h.Set("TELESCOP", "RedCat 51");
      h.Set("INSTRUME", "ZWO ASI2600MC Pro");
      h.Set("FOCALLEN", "250");
      h.Set("XPIXSZ", "3.76");
      h.Set("FILTER", "L");
      h.Set("DATE-OBS", "2024-09-14T21:" + std::to_string(10 + i) + ":00Z");
      h.Set("OBJCTRA", "10.68");
      h.Set("OBJCTDEC", "41.27");
      rows.push_back(std::make_shared<FrameRow>(std::move(result), std::optional<QString>(name)));
    }
  }
  return rows;
}

// Runs `act`, then the event loop until the view has drawn a frame; the time
// from the start of `act` to that frame.
double ToNextFrame(QQuickView& view, const std::function<void()>& act) {
  QEventLoop loop;
  Clock::time_point drawn{};
  const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
    drawn = Clock::now();
    loop.quit();
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  const auto start = Clock::now();
  act();
  view.update();
  loop.exec();
  QObject::disconnect(connection);
  return drawn == Clock::time_point{} ? -1 : Ms(drawn - start);
}

QQuickItem* FirstTargetBox(QQuickItem* under) {
  std::vector<QQuickItem*> open{under};
  while (!open.empty()) {
    QQuickItem* item = open.back();
    open.pop_back();
    if (item->objectName() == QLatin1String("targetBox") && item->isVisible() && item->y() >= 0) return item;
    for (QQuickItem* child : item->childItems()) open.push_back(child);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home = "build/upload-view-bench-home";
  int groups = 1000;
  int repeat = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--home")) home = argv[i + 1];
    else if (!std::strcmp(argv[i], "--groups")) groups = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
  }
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  home = std::filesystem::absolute(home).string();
  qputenv("HOME", home.c_str());
  qputenv("XDG_CONFIG_HOME", (home + "/config").c_str());
  qputenv("XDG_DATA_HOME", (home + "/data").c_str());
  qputenv("XDG_RUNTIME_DIR", home.c_str());
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  qputenv("CORVANE_BASE_URL", "http://127.0.0.1:9");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Corvane::App::App::ConfigurePlatform(true);
  Corvane::App::App app(argc, argv);

  AppSettings settings;
  settings.ShowWelcome = false;
  settings.KeepScans = false;
  for (int i = 0; i < 1000; ++i)
    settings.TargetOverrides.insert(QStringLiteral("Old target %1").arg(i, 4, 10, QChar('0')),
                                    QStringLiteral("Corrected %1").arg(i));
  settings.Save();
  const std::vector<FrameRowPtr> rows = MakeRows(groups);

  MainViewModel vm(settings);
  QQuickView view;
  view.engine()->addImportPath(QStringLiteral("qrc:/"));
  view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&vm)}});
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1400, 900);
  view.setSource(QUrl(QStringLiteral("qrc:/Corvane/Views/MainView.qml")));
  view.show();
  if (!QTest::qWaitForWindowExposed(&view)) return 1;
  vm.ShowUpload();
  QTest::qWait(200);

  // Regrouping: Groups replaced, to the next frame.
  std::vector<double> regroup, rebuildOnly;
  vm.Batch()->SetFrames(rows);
  for (int r = 0; r < repeat + 1; ++r) {
    const double ms = ToNextFrame(view, [&] { vm.Batch()->Rebuild(); });
    if (r > 0) regroup.push_back(ms);  // the first reads every header
  }
  MainViewModel headless(settings);
  headless.Batch()->SetFrames(rows);
  headless.Batch()->Rebuild();
  for (int r = 0; r < repeat; ++r) {
    const auto start = Clock::now();
    headless.Batch()->Rebuild();
    rebuildOnly.push_back(Ms(Clock::now() - start));
  }

  // Keystrokes into the first row's target box.
  QQuickItem* box = FirstTargetBox(view.rootObject());
  if (box == nullptr) {
    std::fprintf(stderr, "no target box shown\n");
    return 1;
  }
  box->forceActiveFocus();
  QTest::keyClick(&view, Qt::Key_End);
  std::vector<double> keystroke;
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  for (int k = 0; k < repeat * 2; ++k)
    keystroke.push_back(ToNextFrame(view, [&] { QTest::keyClick(&view, letters[k % 26]); }));

  // The same writes without a view, and the save alone.
  std::vector<double> headlessWrite, saveOnly;
  const auto& headlessRow = headless.Batch()->Groups().front();
  QString text = headlessRow->TargetLabel();
  for (int k = 0; k < repeat * 2; ++k) {
    text += QLatin1Char(letters[k % 26]);
    const auto start = Clock::now();
    headlessRow->SetTargetLabel(text);
    headlessWrite.push_back(Ms(Clock::now() - start));
  }
  for (int k = 0; k < repeat * 2; ++k) {
    const auto start = Clock::now();
    settings.Save();
    saveOnly.push_back(Ms(Clock::now() - start));
  }

  const Stats g = Summary(regroup), b = Summary(rebuildOnly), k = Summary(keystroke), h = Summary(headlessWrite),
              s = Summary(saveOnly);
  std::printf("upload_view_bench: %d groups, %d target corrections stored, settings in %s\n", groups,
              int(settings.TargetOverrides.size()), home.c_str());
  std::printf("regroup to next frame      median %7.2f ms  max %7.2f ms  (budget 100 ms)\n", g.median, g.max);
  std::printf("  rebuild without a view   median %7.2f ms  max %7.2f ms\n", b.median, b.max);
  std::printf("keystroke to next frame    median %7.2f ms  max %7.2f ms  (budget 16.7 ms)\n", k.median, k.max);
  std::printf("  TargetLabel without view median %7.2f ms  max %7.2f ms\n", h.median, h.max);
  std::printf("  uploader.json save alone median %7.2f ms  max %7.2f ms  (%.0f %% of the keystroke's median)\n",
              s.median, s.max, k.median > 0 ? 100 * s.median / k.median : 0.0);
  vm.JoinWorkers();
  headless.JoinWorkers();
  return 0;
}
