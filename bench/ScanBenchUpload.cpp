/*
 * Runs a batch view model's upload from a console program and reports it as JSON lines on stdout,
 * with prompts and errors on stderr. RunToEnd is the bridge to the coroutines: it spins a local
 * event loop until a task is over, and both the sign-in and the upload go through it. RunUpload
 * measures from outside, stamping the view model's signals against one start time, then rebuilds
 * the records for their sizes. FramesToSend and BuildRecords serve both the dry listings and the
 * measured run, so both select and build frames by the same rules.
 */
#include "bench/ScanBenchUpload.h"

#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <vector>

#include <QEventLoop>
#include <QObject>

#include "bench/ResultJson.h"
#include "engine/base/Numbers.h"
#include "sessions/UploadPayloadBuilder.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/PublishViewModel.h"

namespace Corvane::Bench {
namespace {

using Brannic::App::FrameRowPtr;
using Brannic::App::UploadPayloadBuilder;
using Brannic::App::ViewModels::BatchGroupRow;
using Brannic::App::ViewModels::BatchGroupRowPtr;
using Brannic::App::ViewModels::BatchViewModel;
using Brannic::Engine::RoundTo;
using WallClock = std::chrono::steady_clock;

// The name a pasted API token signs in under: the token check names no user,
// and the ledger files uploads under this name from one run to the next.
const QString kTokenUser = QStringLiteral("Corvane user");

std::string Text(const QString& text) { return JsonString(text.toStdString()); }
std::string Bool(bool value) { return value ? "true" : "false"; }
// Rounds before formatting, so a figure such as 12.345 is printed as 12.3 with the default single
// decimal.
std::string Ms(double ms, int decimals = 1) { return JsonNumber(RoundTo(ms, decimals)); }

// User and system time of the whole process (every thread: the UI thread
// builds, checksums and compresses; Qt's network thread sends), in ms.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // A timeval splits the time into seconds and microseconds: 2 s and 500000 us give 2000 + 500 =
  // 2500 ms.
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The clock is a steady one, so a change of the system time during a run cannot distort the spans.
double Since(WallClock::time_point start) {
  return std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
}

// The frames a send of `row` would take: uploadable and not on the service
// yet, in the group's order.
std::vector<FrameRowPtr> FramesToSend(const BatchGroupRow& row) {
  std::vector<FrameRowPtr> frames;
  for (const FrameRowPtr& frame : row.Group()->Frames) {
    // Both conditions are read at the time of the call. After a send the same call would leave out
    // the very frames that were sent, so a caller who needs them must collect them first.
    if (frame->CanUpload() && !frame->IsSynced()) frames.push_back(frame);
  }
  return frames;
}

// The records of `frames` as the send builds them (the row's target on every
// frame, the run's labels, the session index), or the builder's refusal.
struct Records {
  // Empty whenever Refused is set: a group is built whole or not at all.
  QList<Brannic::App::Sync::NinaUploadRequest> List;
  std::optional<std::string> Refused;
};

// One refused frame drops the records already built for the group, and the reason is returned
// instead. Only the builder's Refusal is turned into a result; any other exception passes on to
// the caller.
Records BuildRecords(const BatchViewModel& batch, const BatchGroupRow& row, const std::vector<FrameRowPtr>& frames) {
  // Without a channel the labels are parsed from an empty text.
  const QStringList labels =
      UploadPayloadBuilder::ParseLabels(batch.Channel() != nullptr ? batch.Channel()->Labels() : QString());
  Records records;
  try {
    for (const FrameRowPtr& frame : frames) {
      // The list holds pointers to the group's own frames, so the target name stays on them after
      // this call, even when the records are only printed or measured.
      frame->SetTargetName(row.Group()->Target);
      records.List.append(UploadPayloadBuilder::Build(frame.get(), labels, batch.SessionFiles().get()));
    }
  } catch (const UploadPayloadBuilder::Refusal& refusal) {
    records.List.clear();
    records.Refused = std::string("Could not prepare frames: ") + refusal.what();
  }
  return records;
}

std::string GroupLine(const BatchViewModel& batch, const BatchGroupRow& row) {
  const auto& group = *row.Group();
  std::string flags;
  // Adds a name only when its condition holds, with a comma only if another name is already there.
  // Mixed gear and a new location give "mixed_gear","needs_new_location", ready to stand between
  // the brackets.
  const auto flag = [&flags](bool set, const char* name) {
    if (!set) return;
    if (!flags.empty()) flags += ',';
    flags += JsonString(name);
  };
  flag(group.FewFrames, "few_frames");
  flag(group.MixedGear, "mixed_gear");
  flag(group.EquipmentNeedsReview, "equipment_needs_review");
  flag(group.NeedsNewLocation, "needs_new_location");
  flag(group.NeedsNewEquipment, "needs_new_equipment");
  flag(row.ProjectNeedsConfirm(), "project_needs_confirm");

  std::string line = "{\"kind\":\"group\",\"key\":" + Text(group.Key);
  line += ",\"site\":" + Text(group.LocationNameOrCoords());
  line += ",\"target\":" + Text(group.Target);
  line += ",\"rig\":" + Text(group.GearIdentity);
  line += ",\"gear\":" + Text(row.GearLabel());
  line += ",\"frames\":" + std::to_string(row.FrameCount());
  line += ",\"to_send\":" + std::to_string(FramesToSend(row).size());
  line += ",\"flags\":[" + flags + "]";
  line += ",\"flag\":" + Text(row.Flag());
  line += ",\"ready\":" + Bool(row.IsReady());
  line += ",\"included\":" + Bool(row.IsIncluded());
  line += ",\"status\":" + Text(row.DisplayStatus());
  // Signed out, the two members are left out altogether; signed in, null means that nothing is
  // selected.
  if (batch.Account().IsSignedIn()) {
    const auto& location = row.SelectedLocation();
    const auto& equipment = row.SelectedEquipment();
    line += ",\"location\":" + (location ? Text(location->ToString()) : std::string("null"));
    line += ",\"equipment\":" + (equipment ? Text(equipment->DisplayName()) : std::string("null"));
  }
  return line + "}\n";
}

// What the run did for one row, measured from outside the view model.
struct GroupRun {
  // Wall times are milliseconds since the start of the run. CPU times are raw process totals, so
  // only the difference of two of them has a meaning.
  BatchGroupRowPtr Row;
  std::vector<FrameRowPtr> Frames;  // taken before the run: what its send takes
  double StartWall = 0, StartCpu = 0;
  std::optional<double> EndWall, EndCpu;  // the next group's start, or the end of the sends
  double LastStatusWall = 0;              // the row's last status text (a poll's, when one ran)
};

// "Group i/n: ..." is the run's text as it starts row i.
std::optional<int> GroupStarted(const QString& status) {
  if (!status.startsWith(QStringLiteral("Group "))) return std::nullopt;
  const qsizetype slash = status.indexOf(u'/');
  if (slash < 0) return std::nullopt;
  bool ok = false;
  // For "Group 3/12: ..." the slash is at 7, so one character is taken from position 6: "3",
  // returned as index 2. A text that is no number, or a number below 1, gives nullopt. The timing
  // of the groups depends on this wording of the status.
  const int index = status.mid(6, slash - 6).toInt(&ok);
  return ok && index > 0 ? std::optional<int>(index - 1) : std::nullopt;
}

}  // namespace

// Blocks the caller until the task is over, while the local loop goes on delivering events, which
// the task may need to finish. Exceptions are printed and not passed on, so a caller has to judge
// success by the state the task leaves behind.
void RunToEnd(QCoro::Task<> task) {
  QEventLoop loop;
  bool done = false;
  auto wrapper = [&]() -> QCoro::Task<> {
    try {
      co_await std::move(task);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "scan_bench: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "scan_bench: unknown error\n");
    }
    done = true;
    loop.quit();
  }();
  // A task that finishes without suspending has called quit() before the loop runs, where it has
  // no effect; exec() would then wait forever. `done` covers that case.
  if (!done) loop.exec();
}

// Writes the bytes as they are, so a percent sign in the data is not read as a format. The line
// must bring its own line break.
void Print(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); }

std::string ReadApiToken() {
  // A token typed at a terminal is not echoed.
  const bool terminal = isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    std::fprintf(stderr, "API token: ");
    termios quiet = saved;
    // Only the echo flag is cleared, on a copy, so line editing still works while typing and
    // `saved` keeps the settings to restore.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "\n");
  }
  // Trimming removes spaces or a carriage return around a pasted token. End of input gives an
  // empty string.
  return QString::fromStdString(line).trimmed().toStdString();
}

// Returns the reason for a refusal, or an empty string when the run may go on.
std::string SignInForRun(Brannic::App::ViewModels::PublishViewModel& account, const std::string& token) {
  const QString held = QString::fromStdString(token);
  std::string refusal;
  // The references captured here stay valid because RunToEnd returns only after the task has
  // ended.
  RunToEnd([&]() -> QCoro::Task<> {
    const auto outcome = co_await account.Auth().ValidateTokenAsync(held);
    if (!outcome.Success) refusal = outcome.Message.toStdString();
  }());
  // Leaving here, before the setters, means that a refused token never replaces what the account
  // holds.
  if (!refusal.empty()) return refusal;
  // Held, never saved: no secret store, no sign-in file.
  account.Auth().SetApiToken(held);
  account.Auth().SetUsername(kTokenUser);
  // Comes last, so the lists are requested with the token and user name already in place.
  RunToEnd(account.LoadListsAsync());
  return {};
}

void PrintGroups(const BatchViewModel& batch) {
  for (const BatchGroupRowPtr& row : batch.Groups()) Print(GroupLine(batch, *row));
}

// Goes through every group, ticked or not, and returns how many were refused. Refusals go to
// stderr, so stdout carries nothing but records.
int PrintRecords(BatchViewModel& batch) {
  int refused = 0;
  std::string line;
  for (const BatchGroupRowPtr& row : batch.Groups()) {
    const Records records = BuildRecords(batch, *row, FramesToSend(*row));
    if (records.Refused) {
      ++refused;
      std::fprintf(stderr, "scan_bench: group %s: %s\n", Text(row->Group()->Key).c_str(), records.Refused->c_str());
      continue;
    }
    for (const auto& record : records.List) {
      // AppendNdjsonLine adds to the string it is given; without the clearing, each record would
      // be printed again with the ones after it.
      line.clear();
      record.AppendNdjsonLine(line);
      Print(line);
    }
  }
  return refused;
}

// Returns 1 if a frame taken for the run is still not on the service afterwards, and 0 otherwise,
// also when no row was ticked and ready.
int RunUpload(BatchViewModel& batch) {
  // The rows the run takes, in its order: ticked and ready, table order.
  std::vector<GroupRun> runs;
  for (const BatchGroupRowPtr& row : batch.Groups()) {
    if (!row->IsIncluded() || !row->IsReady()) continue;
    GroupRun& run = runs.emplace_back();
    run.Row = row;
    run.Frames = FramesToSend(*row);
  }

  const WallClock::time_point start = WallClock::now();
  const double startCpu = CpuMs();
  std::optional<double> sendsWall, sendsCpu;
  const auto endGroup = [&](std::size_t index, double wall, double cpu) {
    // The first end recorded for a group is kept, so a later signal cannot stretch its time. The
    // index test covers a position beyond the collected rows.
    if (index < runs.size() && !runs[index].EndWall) {
      runs[index].EndWall = wall;
      runs[index].EndCpu = cpu;
    }
  };
  // Owner of the connections below. It is declared after the locals their handlers refer to, so it
  // is destroyed first and no handler can run on dead variables.
  QObject context;
  QObject::connect(&batch, &BatchViewModel::uploadStatusChanged, &context, [&] {
    const double wall = Since(start), cpu = CpuMs();
    const auto index = GroupStarted(batch.UploadStatus());
    if (!index || static_cast<std::size_t>(*index) >= runs.size()) return;
    // One reading ends a group and starts the next, so no time falls between them: "Group 2/3:
    // ..." gives index 1, which closes runs[0] and opens runs[1].
    if (*index > 0) endGroup(static_cast<std::size_t>(*index) - 1, wall, cpu);
    runs[static_cast<std::size_t>(*index)].StartWall = wall;
    runs[static_cast<std::size_t>(*index)].StartCpu = cpu;
  });
  QObject::connect(&batch, &BatchViewModel::isUploadingChanged, &context, [&] {
    // The signal comes for both changes of the flag; only the change to false marks the end of the
    // sends.
    if (batch.IsUploading()) return;
    sendsWall = Since(start);
    sendsCpu = CpuMs();
    // The last group has no successor whose start could end it.
    if (!runs.empty()) endGroup(runs.size() - 1, *sendsWall, *sendsCpu);
  });
  // The handlers keep references to the elements of `runs`, so the vector must not grow from here
  // on.
  for (GroupRun& run : runs) {
    QObject::connect(run.Row.get(), &BatchGroupRow::statusChanged, &context,
                     [&run, start] { run.LastStatusWall = Since(start); });
  }

  RunToEnd(batch.UploadReadyAsync());
  const double totalWall = Since(start);
  const double totalCpu = CpuMs() - startCpu;

  // Each request's sizes: the same records compressed the same way, built
  // again once the run is over (not timed).
  int code = 0;
  long long sentFrames = 0;
  double sendsCpuTotal = 0;
  for (const GroupRun& run : runs) {
    const auto frames = static_cast<long long>(run.Frames.size());
    // One frame not on the service marks the whole group, sets the exit code and leaves all its
    // frames out of the sent count. A group without frames passes.
    bool onService = true;
    for (const FrameRowPtr& frame : run.Frames) onService = onService && frame->IsSynced();
    if (!onService) code = 1;

    // The nulls stay in place when the builder refuses the group or there is nothing to send.
    std::string sizes = ",\"ndjson_bytes\":null,\"gzip_bytes\":null";
    const Records records = BuildRecords(batch, *run.Row, run.Frames);
    if (!records.Refused && !records.List.isEmpty()) {
      std::size_t ndjson = 0;
      std::string line;
      for (const auto& record : records.List) {
        line.clear();
        record.AppendNdjsonLine(line);
        ndjson += line.size();
      }
      const auto gzip = Brannic::App::Sync::CorvaneClient::CompressRecords(records.List).size();
      sizes = ",\"ndjson_bytes\":" + std::to_string(ndjson) + ",\"gzip_bytes\":" + std::to_string(gzip);
    }
    // A group with no recorded end falls back to its own start and counts as 0 ms.
    const double wall = run.EndWall.value_or(run.StartWall) - run.StartWall;
    const double cpu = run.EndCpu.value_or(run.StartCpu) - run.StartCpu;
    sendsCpuTotal += cpu;
    sentFrames += onService ? frames : 0;

    std::string line = "{\"kind\":\"upload\",\"key\":" + Text(run.Row->Group()->Key);
    line += ",\"target\":" + Text(run.Row->Group()->Target);
    line += ",\"frames\":" + std::to_string(frames) + sizes;
    line += ",\"send_wall_ms\":" + Ms(wall) + ",\"send_cpu_ms\":" + Ms(cpu);
    // Null without frames, which avoids a division by zero. Four decimals keep small shares
    // visible: 50 ms over 8 frames is 6.25.
    line += ",\"cpu_ms_per_frame\":" + (frames > 0 ? Ms(cpu / static_cast<double>(frames), 4) : std::string("null"));
    line += ",\"wall_ms_per_frame\":" + (frames > 0 ? Ms(wall / static_cast<double>(frames), 4) : std::string("null"));
    line += ",\"filed_ms\":" + Ms(run.LastStatusWall - run.StartWall);
    line += ",\"status\":" + Text(run.Row->Status()) + "}\n";
    Print(line);
  }

  // The whole run: sends, then the wait for the last staging poll. The
  // groups sent and failed are those the run's closing text counts.
  const double sends = sendsWall.value_or(totalWall);
  const int failed = runs.empty() ? 0 : batch.LastUploadTally().Failed;
  std::string line = "{\"kind\":\"upload\",\"key\":null,\"groups\":" + std::to_string(runs.size());
  // The size is made signed before the subtraction, which would otherwise be done in unsigned
  // arithmetic. With 5 groups and 1 failed, 4 are sent.
  line += ",\"sent\":" + std::to_string(static_cast<long long>(runs.size()) - failed);
  line += ",\"failed\":" + std::to_string(failed);
  line += ",\"frames\":" + std::to_string(sentFrames);
  // The wall time counts from the start of the run, but the CPU time is the sum of the groups' own
  // spans, so work done before the first group shows only in the former.
  line += ",\"sends_wall_ms\":" + Ms(sends) + ",\"sends_cpu_ms\":" + Ms(sendsCpuTotal);
  // The time covers all groups but the frames only those wholly on the service, so an incomplete
  // group raises the cost per frame.
  line += ",\"cpu_ms_per_frame\":" +
          (sentFrames > 0 ? Ms(sendsCpuTotal / static_cast<double>(sentFrames), 4) : std::string("null"));
  line += ",\"wall_ms_per_frame\":" +
          (sentFrames > 0 ? Ms(sends / static_cast<double>(sentFrames), 4) : std::string("null"));
  line += ",\"cpu_ms_per_group\":" +
          (!runs.empty() ? Ms(sendsCpuTotal / static_cast<double>(runs.size()), 2) : std::string("null"));
  line += ",\"wall_ms_per_group\":" +
          (!runs.empty() ? Ms(sends / static_cast<double>(runs.size()), 2) : std::string("null"));
  line += ",\"total_wall_ms\":" + Ms(totalWall) + ",\"total_cpu_ms\":" + Ms(totalCpu);
  line += ",\"status\":" + Text(batch.UploadStatus()) + "}\n";
  Print(line);
  return code;
}

}  // namespace Corvane::Bench
