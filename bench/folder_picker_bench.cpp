// The Add-multiple folder picker over many folders, in the real main window
// (offscreen, the program's application object): from the listing's end to
// the first frame that shows it, from a filter keystroke to the next frame,
// from "Tick shown" to the next frame. Beside it, the same filter and ticks
// through FolderPickerViewModel alone, without a view.
//
//   folder_picker_bench [--folders N] [--repeat R]
//
// Prints one JSON object.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <qcoro/qcorotask.h>

#include "app/App.h"
#include "storage/AppSettings.h"
#include "viewmodels/FolderPickerViewModel.h"
#include "viewmodels/MainViewModel.h"

Q_IMPORT_QML_PLUGIN(Corvane_ViewsPlugin)

namespace fs = std::filesystem;
using Brannic::App::AppSettings;
using Brannic::App::ViewModels::MainViewModel;

namespace {

double Ms(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

// Serves the event loop until the window has drawn a frame after now.
void NextFrame(QQuickWindow* window) {
  QEventLoop loop;
  QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  window->update();
  loop.exec();
}

void WaitUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string Json(const std::vector<double>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%.2f", i ? ", " : "", v[i]);
    out += buffer;
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  int folders = 10000;
  int repeat = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--folders") folders = std::stoi(argv[++i]);
    else if (std::string(argv[i]) == "--repeat") repeat = std::stoi(argv[++i]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A private home: the settings the bench writes stay out of the user's.
  const fs::path home = fs::temp_directory_path() / ("folder-picker-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  qputenv("HOME", home.string().c_str());
  qputenv("XDG_CONFIG_HOME", (home / "config").string().c_str());
  qputenv("XDG_DATA_HOME", (home / "data").string().c_str());
  Corvane::App::App::ConfigurePlatform(true);
  Corvane::App::App app(argc, argv);

  // Sessions named like a real archive: date, target, filter.
  const char* targets[] = {"M31", "M42", "NGC 7000", "IC 1396", "M45", "NGC 6960", "M33", "Sh2-240"};
  const char* filters[] = {"L", "R", "G", "B", "Ha", "OIII", "SII"};
  const fs::path root = home / "Sessions";
  for (int i = 0; i < folders; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 20 + i % 6, 1 + i % 12, 1 + i % 28);
    const fs::path folder = root / (std::string(date) + " " + targets[i % 8] + " " + std::to_string(i)) /
                            filters[i % 7];
    fs::create_directories(folder);
    std::ofstream(folder / "light_0001.fits") << "x";
  }

  AppSettings settings;
  settings.ShowWelcome = false;
  settings.MultiFolderRoot = QString::fromStdString(root.string());
  MainViewModel vm(settings);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Corvane/Views/MainWindow.qml")));
  QQuickWindow* window = qobject_cast<QQuickWindow*>(component.create());
  if (window == nullptr) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  window->setProperty("viewModel", QVariant::fromValue(&vm));
  window->resize(1280, 800);
  window->show();
  NextFrame(window);
  auto* picker = vm.FolderPicker();
  QQuickItem* filterBox = window->findChild<QQuickItem*>(QStringLiteral("FolderPickerFilter"));

  // Opening: the listing, then the first frame that shows it.
  QElapsedTimer clock;
  clock.start();
  QCoro::waitFor(picker->OpenAsync());
  WaitUntil([&] { return !picker->IsListing(); });
  const double listingMs = Ms(clock);
  clock.restart();
  NextFrame(window);
  const double openFrameMs = Ms(clock);

  // Filter keystrokes: "M", "M3", "M31" and back, each to the next frame.
  filterBox->forceActiveFocus();
  std::vector<double> keyMs;
  std::vector<double> tickMs;
  std::vector<double> peerFilterMs;
  std::vector<double> peerTickMs;
  const QString typed = QStringLiteral("M31");
  for (int r = 0; r < repeat; ++r) {
    for (const QChar c : typed) {
      clock.restart();
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(window, &press);
      NextFrame(window);
      keyMs.push_back(Ms(clock));
    }
    // "Tick shown" over what "M31" shows, then over everything.
    for (const char* filter : {"M31", ""}) {
      picker->SetFilter(QString::fromLatin1(filter));
      NextFrame(window);
      clock.restart();
      picker->SelectShownCommand()->execute(QStringLiteral("all"));
      NextFrame(window);
      tickMs.push_back(Ms(clock));
      picker->SelectShownCommand()->execute(QStringLiteral("none"));
      NextFrame(window);
    }
    picker->SetFilter(QString());
    NextFrame(window);
  }

  // The peer: the same filters and ticks on the view model alone, the
  // window gone.
  delete window;
  window = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  for (int r = 0; r < repeat; ++r) {
    for (int n = 1; n <= typed.size(); ++n) {
      clock.restart();
      picker->SetFilter(typed.left(n));
      peerFilterMs.push_back(Ms(clock));
    }
    for (const char* filter : {"M31", ""}) {
      picker->SetFilter(QString::fromLatin1(filter));
      clock.restart();
      picker->SelectShownCommand()->execute(QStringLiteral("all"));
      peerTickMs.push_back(Ms(clock));
      picker->SelectShownCommand()->execute(QStringLiteral("none"));
    }
  }

  std::printf(
      "{\"folders\": %zu, \"listing_ms\": %.1f, \"open_frame_ms\": %.2f,\n"
      " \"keystroke_frame_ms\": {\"median\": %.2f, \"max\": %.2f, \"all\": %s},\n"
      " \"tick_shown_frame_ms\": {\"median\": %.2f, \"max\": %.2f, \"all\": %s},\n"
      " \"peer_filter_ms\": {\"median\": %.2f, \"max\": %.2f},\n"
      " \"peer_tick_shown_ms\": {\"median\": %.2f, \"max\": %.2f}}\n",
      picker->AllFolders().size(), listingMs, openFrameMs, Median(keyMs), *std::max_element(keyMs.begin(), keyMs.end()),
      Json(keyMs).c_str(), Median(tickMs), *std::max_element(tickMs.begin(), tickMs.end()), Json(tickMs).c_str(),
      Median(peerFilterMs), *std::max_element(peerFilterMs.begin(), peerFilterMs.end()), Median(peerTickMs),
      *std::max_element(peerTickMs.begin(), peerTickMs.end()));

  vm.JoinWorkers();
  fs::remove_all(home);
  return 0;
}
