// The UI thread while the Upload tab sends one large group: the real
// BatchViewModel's upload run over N frame rows whose files lie in a folder,
// against a service at --server (bench/upload_stall_bench.py runs it against
// the fake service, with and without a slow disk, beside another build).
//
//   upload_stall_bench --server URL --frames-dir DIR [--frames N]
//
// DIR holds frame_00000.fits ... (N files; the records' checksums read them).
// The rows are made from headers, not read from the files, so only the
// upload reads them. A 1 ms timer on the UI thread measures how long the
// event loop went without serving it. Prints one JSON line:
//   {"kind":"upload_stall","frames","total_ms","max_stall_ms","build_max_stall_ms",
//    "build_ms","read_opens","compress_ms","top_stalls_ms","status","row_status"}
// - total_ms: the Upload command's run, start to end (no staging poll: the
//   service's answer names no batch).
// - max_stall_ms: the longest time the UI thread served no event, over the run.
// - build_max_stall_ms: the same inside the records' building, from the first
//   to the last open of a frame file as bench/slow_open.cpp (LD_PRELOAD) saw
//   them (a stall reaching past the window counts only its part inside);
//   null without the library. build_ms is that window, read_opens its opens.
// - compress_ms: CorvaneClient::CompressRecords of the same records, timed
//   alone after the run (UI-thread work of the send in every build).

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "service/ClientIdentity.h"
#include "service/Clock.h"
#include "service/CorvaneAuth.h"
#include "service/CorvaneClient.h"
#include "service/HttpClient.h"
#include "sessions/FrameRow.h"
#include "sessions/UploadPayloadBuilder.h"
#include "storage/AppSettings.h"
#include "viewmodels/BatchAccount.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/UploadChannel.h"

namespace {

using namespace Brannic::App;
using namespace Brannic::App::ViewModels;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "upload_stall_bench: %s\nusage: upload_stall_bench --server URL --frames-dir DIR [--frames N]\n",
               why);
  std::exit(2);
}

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The account and the API client, signed in with a held token; one location
// and one equipment record the rows are given.
class Account final : public QObject, public BatchAccount, public UploadChannel {
 public:
  explicit Account(const QString& server) {
    m_auth.SetBaseUrl(server);
    m_auth.SetApiToken(QStringLiteral("cvn_bench"));
    m_auth.SetUsername(QStringLiteral("bench"));
    auto location = std::make_shared<Sync::Location>();
    location->Id = 7;
    location->Name = QStringLiteral("Backyard");
    m_locations.push_back(location);
    auto equipment = std::make_shared<Sync::Equipment>();
    equipment->Id = 9;
    equipment->Name = QStringLiteral("Rig");
    m_equipment.push_back(equipment);
  }
  bool IsSignedIn() const override { return m_auth.ApiToken() && !m_auth.ApiToken()->isEmpty(); }
  QString Username() const override { return m_auth.Username().value_or(QString()); }
  QString BaseUrl() const override { return m_auth.BaseUrl(); }
  std::uint64_t SignInNumber() const override { return m_auth.SignInNumber(); }
  const std::vector<LocationPtr>& Locations() const override { return m_locations; }
  const std::vector<EquipmentPtr>& Equipments() const override { return m_equipment; }
  const std::vector<ProjectPtr>& Projects() const override { return m_projects; }
  void AddLocation(LocationPtr record) override { m_locations.push_back(std::move(record)); }
  void AddEquipment(EquipmentPtr record) override { m_equipment.push_back(std::move(record)); }
  QMetaObject::Connection SubscribeListsChanged(QObject*, std::function<void()>) override { return {}; }
  QMetaObject::Connection SubscribeSignInChanged(QObject*, std::function<void()>) override { return {}; }
  QString Labels() const override { return QStringLiteral("bench"); }
  Sync::CorvaneClient& Client() override { return m_client; }
  std::shared_ptr<Sync::Clock> StagingClock() const override { return m_clock; }

 private:
  std::vector<LocationPtr> m_locations;
  std::vector<EquipmentPtr> m_equipment;
  std::vector<ProjectPtr> m_projects;
  std::shared_ptr<Sync::Clock> m_clock = Sync::Clock::System();
  Sync::HttpClient m_http{std::chrono::seconds(120)};
  Sync::CorvaneAuth m_auth{m_http};
  Sync::CorvaneClient m_client{m_http, m_auth, m_clock};
};

// One light frame of M 31 at `path`, taken `index` seconds into the night.
FrameRowPtr Frame(const std::string& path, int index) {
  Brannic::Engine::FrameResult result;
  result.Path = path;
  result.ImageType = "LIGHT";
  result.FileSize = 51200;
  char date[32];
  std::snprintf(date, sizeof date, "2025-09-14T%02d:%02d:%02d", 20 + index / 3600, index / 60 % 60, index % 60);
  const std::pair<const char*, std::string> keys[] = {
      {"OBJECT", "M31"},         {"DATE-OBS", date},     {"RA", "10.6847"},      {"DEC", "41.2690"},
      {"EXPTIME", "1"},          {"TELESCOP", "RedCat"}, {"INSTRUME", "ASI2600"}, {"FOCALLEN", "250"},
      {"XPIXSZ", "3.76"},        {"FILTER", "L"},        {"GAIN", "100"},        {"CCD-TEMP", "-10"},
  };
  for (const auto& [key, value] : keys) result.Header->Set(key, value);
  result.DateObs = date;
  result.Object = "M31";
  result.Filter = "L";
  result.Instrument = "ASI2600";
  result.ExpTime = "1";
  return std::make_shared<FrameRow>(std::move(result));
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<QString> server;
  std::optional<std::string> dir;
  int frames = 5000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage("missing value");
    if (arg == "--server") server = QString::fromUtf8(argv[++i]);
    else if (arg == "--frames-dir") dir = argv[++i];
    else if (arg == "--frames") frames = std::atoi(argv[++i]);
    else Usage("unknown option");
  }
  if (!server || !dir || frames <= 0) Usage("--server and --frames-dir are needed");

  // The ledger and the settings in a folder of this run, never the user's.
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QCoreApplication app(argc, argv);
  Sync::ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));

  Account account(*server);
  AppSettings settings;
  BatchViewModel batch(account, account, settings);
  BatchViewModel::FrameList rows;
  for (int i = 0; i < frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05d.fits", i);
    rows.push_back(Frame(*dir + name, i));
  }
  batch.SetFrames(rows);
  batch.Rebuild();
  if (batch.Groups().size() != 1) Usage("the frames did not make one group");
  const BatchGroupRowPtr row = batch.Groups().front();
  row->SetSelectedLocation(account.Locations().front());
  row->SetSelectedEquipment(account.Equipments().front());
  row->SetIsIncluded(true);

  // The UI thread's heartbeat: each tick notes the time since the last.
  std::vector<std::pair<double, double>> gaps;  // (start, end) in monotonic seconds
  Clock::time_point last = Clock::now();
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    gaps.emplace_back(Seconds(last), Seconds(now));
    last = now;
  });

  const Clock::time_point start = Clock::now();
  heartbeat.start(1);
  last = Clock::now();
  {
    QEventLoop loop;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
      co_await batch.UploadReadyAsync();
      done = true;
      loop.quit();
    }();
    if (!done) loop.exec();
  }
  heartbeat.stop();
  const Clock::time_point end = Clock::now();
  gaps.emplace_back(Seconds(last), Seconds(end));

  // The frames' reads as the slow disk saw them, when it is loaded.
  std::optional<std::pair<double, double>> window;
  long opens = 0;
  using WindowFn = long (*)(double*, double*);
  if (auto fn = reinterpret_cast<WindowFn>(dlsym(RTLD_DEFAULT, "slow_open_window"))) {
    double first = 0, lastOpen = 0;
    opens = fn(&first, &lastOpen);
    if (opens > 0) window = std::make_pair(first, lastOpen);
  }

  double maxStall = 0, buildMaxStall = 0;
  std::vector<double> lengths;
  for (const auto& [from, to] : gaps) {
    const double ms = (to - from) * 1e3;
    lengths.push_back(ms);
    maxStall = std::max(maxStall, ms);
    // Only the part of a stall inside the window counts for the building:
    // the send's compression follows the last read at once.
    if (window) {
      const double inside = (std::min(to, window->second) - std::max(from, window->first)) * 1e3;
      buildMaxStall = std::max(buildMaxStall, inside);
    }
  }
  std::sort(lengths.rbegin(), lengths.rend());
  lengths.resize(std::min<std::size_t>(lengths.size(), 5));

  // The send's compression alone, over the same records.
  QList<Sync::NinaUploadRequest> records;
  const QStringList labels = UploadPayloadBuilder::ParseLabels(account.Labels());
  for (const FrameRowPtr& frame : rows) records.append(UploadPayloadBuilder::Build(frame.get(), labels, nullptr));
  const Clock::time_point compressStart = Clock::now();
  const QByteArray body = Sync::CorvaneClient::CompressRecords(records);
  const double compressMs = std::chrono::duration<double, std::milli>(Clock::now() - compressStart).count();

  const auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return std::string(text);
  };
  std::string line = "{\"kind\":\"upload_stall\",\"frames\":" + std::to_string(frames);
  line += ",\"total_ms\":" + number(std::chrono::duration<double, std::milli>(end - start).count());
  line += ",\"max_stall_ms\":" + number(maxStall);
  line += ",\"build_max_stall_ms\":" + (window ? number(buildMaxStall) : std::string("null"));
  line += ",\"build_ms\":" + (window ? number((window->second - window->first) * 1e3) : std::string("null"));
  line += ",\"read_opens\":" + std::to_string(opens);
  line += ",\"compress_ms\":" + number(compressMs) + ",\"gzip_bytes\":" + std::to_string(body.size());
  line += ",\"top_stalls_ms\":[";
  for (std::size_t i = 0; i < lengths.size(); ++i) line += (i > 0 ? "," : "") + number(lengths[i]);
  line += "],\"status\":\"" + batch.UploadStatus().toStdString() + "\",\"row_status\":\"" +
          row->Status().toStdString() + "\"}\n";
  std::fputs(line.c_str(), stdout);
  return row->Status().startsWith(QStringLiteral("Uploaded ")) ? 0 : 1;
}
