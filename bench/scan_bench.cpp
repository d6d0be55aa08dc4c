// scan_bench: the real main view model's Scan over folders, headless, in a Qt
// event loop; also how anyone checks a scan without a display.
//
//   scan_bench [--threads N] [--cache DIR | --no-cache] [--repeat R] [--rows] [--sessions]
//              [--groups] [--records] [--server URL [--upload]] FOLDER...
//
// Prints JSON lines: one summary per repeat, then with --rows one line per
// frame row in table order, with --sessions one line per sessions line; the
// Upload tab's options follow (ScanBenchUpload.h). Exit 2 for a usage error
// or a FOLDER holding ";", 1 when the (last) run ends on an error status, the
// token is refused, a row's records are refused or an upload does not put
// every frame it took on the service.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <tbb/global_control.h>

#include <QUrl>

#include "bench/NewFoldersBench.h"
#include "bench/ResultJson.h"
#include "bench/ScanBenchUpload.h"
#include "engine/base/Numbers.h"
#include "service/ClientIdentity.h"
#include "storage/AppSettings.h"
#include "storage/NativePaths.h"
#include "storage/SyncLog.h"
#include "storage/SyncSettings.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/SessionsModel.h"

namespace {

using Brannic::App::AppSettings;
using Brannic::App::FrameRow;
using Brannic::App::ViewModels::MainViewModel;
using Clock = std::chrono::steady_clock;
using Corvane::Bench::JsonNumber;
using Corvane::Bench::JsonString;
using Corvane::Bench::Print;
using Corvane::Bench::RunToEnd;

struct Options {
  int threads = 0;  // 0: all
  std::optional<std::string> cacheDir;
  bool noCache = false;
  int repeat = 1;
  bool rows = false;
  bool sessions = false;
  bool groups = false;
  bool records = false;
  std::optional<QString> server;
  bool upload = false;
  std::vector<std::string> folders;
};

[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr,
               "scan_bench: %s\n"
               "usage: scan_bench [--threads N] [--cache DIR | --no-cache] [--repeat R] [--rows] [--sessions]\n"
               "                  [--groups] [--records] [--server URL [--upload]] FOLDER...\n"
               "       (--server reads the API token from one line of standard input)\n",
               problem.c_str());
  std::exit(2);
}

int Positive(const char* option, const char* text) {
  if (text == nullptr) Usage(std::string(option) + " needs a number");
  const auto value = Brannic::Engine::ParseInt32(text);
  if (!value || *value < 1) Usage(std::string(option) + " needs a whole number above 0");
  return *value;
}

// An absolute http(s) address with a host, as the program's --server takes
// it; a refused one is shown with its user information masked.
QString ServerAddress(const char* text) {
  const QString given = QString::fromLocal8Bit(text).trimmed();
  const QUrl url(given, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
      url.host().isEmpty()) {
    Usage("--server needs an http or https address: " +
          Brannic::App::Sync::SyncLog::MaskUserInfo(given).toStdString());
  }
  return given;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--threads") {
      o.threads = Positive("--threads", next);
      ++i;
    } else if (arg == "--cache") {
      if (next == nullptr) Usage("--cache needs a folder");
      o.cacheDir = next;
      ++i;
    } else if (arg == "--no-cache") {
      o.noCache = true;
    } else if (arg == "--repeat") {
      o.repeat = Positive("--repeat", next);
      ++i;
    } else if (arg == "--rows") {
      o.rows = true;
    } else if (arg == "--sessions") {
      o.sessions = true;
    } else if (arg == "--groups") {
      o.groups = true;
    } else if (arg == "--records") {
      o.records = true;
    } else if (arg == "--server") {
      if (next == nullptr) Usage("--server needs an address");
      o.server = ServerAddress(next);
      ++i;
    } else if (arg == "--upload") {
      o.upload = true;
    } else if (arg.starts_with("--")) {
      Usage("unknown option " + arg);
    } else {
      if (arg.find(';') != std::string::npos) Usage("a folder may not contain \";\": " + arg);
      o.folders.push_back(arg);
    }
  }
  if (o.folders.empty()) Usage("no folder given");
  if (o.cacheDir && o.noCache) Usage("--cache and --no-cache exclude each other");
  if (o.upload && !o.server) Usage("--upload needs --server");
  return o;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Text(const QString& text) { return JsonString(text.toStdString()); }
std::string Number(const std::optional<double>& value) { return value ? JsonNumber(*value) : std::string("null"); }

std::string RowLine(const FrameRow& row) {
  const auto& result = row.Result();
  const std::optional<int> stars = row.Stars();
  std::string line = "{\"kind\":\"row\",\"path\":" + JsonString(result.Path);
  line += ",\"target\":" + Text(row.TargetName());
  line += ",\"filter\":" + Text(row.Filter());
  line += ",\"exposure\":" + Number(row.Exposure());
  line += ",\"status\":" + Text(row.Status());
  line += ",\"hfr\":" + Number(row.EffectiveHfr());
  line += ",\"fwhm\":" + Number(row.EffectiveFwhm());
  line += ",\"ecc\":" + Number(row.EffectiveEccentricity());
  line += ",\"stars\":" + (stars ? std::to_string(*stars) : std::string("null"));
  line += ",\"error\":" + (result.Error ? JsonString(*result.Error) : std::string("null"));
  return line + "}\n";
}

std::string SessionLine(const Brannic::App::ViewModels::SessionRow& session) {
  std::string line = "{\"kind\":\"session\",\"night\":" + Text(session.NightText());
  line += ",\"target\":" + Text(session.Target());
  line += ",\"filter\":" + Text(session.Filter());
  line += ",\"frames\":" + Text(session.ExposureText());
  line += ",\"integration\":" + Text(session.IntegrationText());
  line += ",\"status\":" + Text(session.Status());
  line += ",\"nina\":" + Text(session.NinaText());
  line += ",\"fwhm\":" + Number(session.MedianFwhm());
  line += ",\"hfr\":" + Number(session.MedianHfr());
  line += ",\"guiding\":" + Number(session.MedianGuiding());
  line += ",\"camera\":" + Text(session.Camera());
  line += ",\"folder\":" + Text(session.Folder());
  return line + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  // scan_bench --new-folders SINCE FOLDER...: only the start-up search for
  // folders that gained frames since SINCE (NewFoldersBench.h), with no scan
  // and no summary line.
  if (argc >= 3 && std::strcmp(argv[1], "--new-folders") == 0) {
    return Corvane::Bench::RunNewFoldersBench(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  const Options o = Parse(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  // The per-user folders: DIR, or a temporary folder; never the user's own.
  std::optional<QTemporaryDir> temporary;
  QString home;
  if (o.cacheDir) {
    home = QString::fromStdString(*o.cacheDir);
  } else {
    temporary.emplace();
    if (!temporary->isValid()) Usage("cannot make a temporary folder");
    home = temporary->path();
  }
  qputenv("XDG_DATA_HOME", home.toUtf8());
  qputenv("XDG_CONFIG_HOME", home.toUtf8());

  // The service: the --server address only, never one from the environment
  // or a settings file; the token from standard input, before the scan.
  std::string token;
  if (o.server) {
    using Brannic::App::Sync::SyncSettings;
    SyncSettings::SetServerOverride(o.server);
    SyncSettings::SetUseStoredServer(false);
    Brannic::App::Sync::ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));
    token = Corvane::Bench::ReadApiToken();
    if (token.empty()) Usage("--server needs the API token as one line of standard input");
  }

  QGuiApplication app(argc, argv);
  std::unique_ptr<tbb::global_control> limit;
  if (o.threads > 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  static_cast<std::size_t>(o.threads));
  }

  AppSettings settings;
  settings.KeepScans = !o.noCache;
  settings.ShowWelcome = false;
  QStringList folders;
  // The arguments' bytes, kept: a folder whose name is not UTF-8 is scanned
  // as the program scans one it listed.
  for (const std::string& folder : o.folders) folders << Brannic::App::NativePaths::Decode(folder);

  std::unique_ptr<MainViewModel> vm;
  for (int r = 0; r < o.repeat; ++r) {
    if (vm) {
      // Between repeats, not timed: the stored scans written, the workers
      // joined, the view model gone.
      if (vm->Cache()) RunToEnd(vm->Cache()->FlushAsync());
      vm->JoinWorkers();
      vm.reset();
    }
    vm = std::make_unique<MainViewModel>(settings);
    vm->SetFolderPath(folders.join(QStringLiteral("; ")));
    double maxTick = 0;
    std::optional<double> firstRow;
    const auto start = Clock::now();
    vm->DrainObserved = [&](bool final, int made, double ms) {
      if (!final) maxTick = std::max(maxTick, ms);
      if (made > 0 && !firstRow) firstRow = Ms(Clock::now() - start);
    };
    RunToEnd(vm->ScanAsync());
    const double scanMs = Ms(Clock::now() - start);

    long long lights = 0;
    long long failed = 0;
    for (const auto& row : vm->AllRows()) {
      if (!row->IsReadable()) ++failed;
      else if (row->IsLight()) ++lights;
    }
    using Brannic::Engine::RoundTo;
    std::string line = "{\"kind\":\"summary\",\"frames\":" + std::to_string(vm->Rows()->Count());
    line += ",\"lights\":" + std::to_string(lights);
    line += ",\"cached\":" + std::to_string(vm->KnownCount());
    line += ",\"failed\":" + std::to_string(failed);
    line += ",\"scan_ms\":" + JsonNumber(RoundTo(scanMs, 1));
    line += ",\"first_row_ms\":" + (firstRow ? JsonNumber(RoundTo(*firstRow, 1)) : std::string("null"));
    line += ",\"max_tick_ms\":" + JsonNumber(RoundTo(maxTick, 2));
    line += ",\"peak_rss_mb\":" + JsonNumber(RoundTo(PeakRssMb(), 1));
    line += ",\"status\":" + Text(vm->StatusText()) + "}\n";
    Print(line);
    std::fflush(stdout);
  }

  if (o.rows) {
    for (const auto& row : vm->Rows()->Items()) Print(RowLine(*row));
  }
  if (o.sessions) {
    for (const auto& session : vm->Sessions()->Items()) Print(SessionLine(*session));
  }
  int code = vm->IsError() ? 1 : 0;

  // The Upload tab over the last scan: signed in (the lists loaded and the
  // rows matched again), its rows, their records, the upload run.
  bool signedIn = false;
  if (o.server) {
    const std::string refusal = Corvane::Bench::SignInForRun(*vm->Publish(), token);
    token.assign(token.size(), '\0');
    if (!refusal.empty()) {
      std::fprintf(stderr, "scan_bench: %s\n", refusal.c_str());
      code = 1;
    }
    signedIn = refusal.empty();
  }
  auto& batch = *vm->Batch();
  if (o.groups) Corvane::Bench::PrintGroups(batch);
  if (o.records && Corvane::Bench::PrintRecords(batch) > 0) code = 1;
  std::fflush(stdout);
  if (o.upload && signedIn && Corvane::Bench::RunUpload(batch) != 0) code = 1;
  if (vm->Cache()) RunToEnd(vm->Cache()->FlushAsync());
  vm->JoinWorkers();
  vm.reset();
  return code;
}
