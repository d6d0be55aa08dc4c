/*
 * Checks how an error becomes a report file, how old reports are pruned, how the pending marker
 * hands a report to the next start, and when repeated errors end the program. The raising
 * functions supply errors from known places, because a signature joins an error's type with the
 * place it was thrown. Cases that kill the process, or need its process-wide hook in a fresh
 * state, run in a child through EXPECT_EXIT. The child shares the fixture's folders, so the parent
 * judges it by the files it leaves and by how it ended.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QException>
#include <QRegularExpression>
#include <QStringList>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/base/Error.h"
#include "storage/CrashReports.h"
#include "storage/PlatformInfo.h"
#include "storage/StorageTestSupport.h"

using namespace Corvane::Test;
using Brannic::App::CrashReports;
using Brannic::App::PlatformInfo;
using Brannic::App::UiErrorHandler;
using Clock = UiErrorHandler::Clock;
using namespace std::chrono_literals;

namespace {

// Two raising places with distinct bodies (so the compiler cannot fold them
// into one function).
[[gnu::noinline]] void RaiseHere() { Brannic::Engine::ThrowInvalidData("Truncated FITS header"); }
// Same type and same text as RaiseHere, so the place of the throw is the one thing that can tell
// the two apart.
[[gnu::noinline]] void RaiseThere() { throw Brannic::Engine::Error("InvalidDataException", "Truncated FITS header"); }

// Raising places of other types, two of each. std::vector::at raises inside
// the C++ runtime's own library; the place that matters is its caller.
const std::vector<int> g_two{1, 2};
[[gnu::noinline]] void RuntimeHere() { throw std::runtime_error("Disk full"); }
[[gnu::noinline]] void RuntimeThere() { throw std::runtime_error("Disk full again"); }
// The vector has two elements, so index 2 is the first that at() refuses. The other function uses
// 5, which keeps the two bodies different.
[[gnu::noinline]] void OutOfRangeHere() { static_cast<void>(g_two.at(2)); }
[[gnu::noinline]] void OutOfRangeThere() { static_cast<void>(g_two.at(5)); }
[[gnu::noinline]] void QtHere() { throw QUnhandledException(); }
[[gnu::noinline]] void QtThere() { throw QUnhandledException(std::make_exception_ptr(7)); }

// A task that fails after the event loop resumed it, as a background task does.
QCoro::Task<void> FailInTaskHere() {
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  throw std::runtime_error("Upload failed");
}
QCoro::Task<void> FailInTaskThere() {
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  throw std::runtime_error("Upload failed again");
}
// What the fire-and-forget helper does with a task nobody awaits.
QCoro::Task<void> Watched(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    CrashReports::ReportBackgroundFailure(std::current_exception());
  }
}

// The error line of a report and the first line of its stack.
std::string ErrorAndFirstFrame(const std::string& report) {
  // Four head lines and a blank one come first, which puts the error at index 5 and its first
  // stack line at 6. A shorter text is returned whole, so that a failed comparison shows it.
  const QStringList lines = QString::fromStdString(report).split('\n');
  return lines.size() > 6 ? (lines[5] + '\n' + lines[6]).toStdString() : report;
}

// Really throws, because an error made by std::make_exception_ptr has no throw site to record.
// Gives null when `raise` returns normally.
template <typename F>
std::exception_ptr Caught(F raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

class CrashReportsTest : public testing::Test {
 protected:
  CrashReportsTest() { CrashReports::SetAppName("Corvane Uploader"); }

  std::filesystem::path Folder() const { return m_folders.Data() / "Corvane" / "crash-reports"; }
  std::vector<std::string> Reports() const {
    std::vector<std::string> names;
    // Until something has been written the folder may be missing, and iterating over it would
    // throw.
    if (!std::filesystem::exists(Folder())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("crash-", 0) == 0) names.push_back(name);
    }
    // Directory order is unspecified. The names hold date and time in fixed widths, so sorting by
    // name puts the oldest report first.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Pending() const { return ReadText(Folder() / "pending"); }

  // Passes the errors of `raises` in turn to the process-wide UI-thread hook,
  // in a child process, so that each run starts with no reported signatures
  // and no recent errors. Returns, per Reported event, the report's error
  // line and first stack line.
  std::vector<std::string> ReportedOnUiThread(const std::vector<void (*)()>& raises) {
    // The child is a separate process whose changes to memory the parent does not see, so its
    // events come back through a file.
    const std::filesystem::path events = m_folders.Home() / "events.txt";
    std::filesystem::remove(events);
    // The child subscribes, feeds in the errors and exits with the number that were not handled,
    // so code 0 means that all were. std::_Exit skips destructors and exit handlers, which leaves
    // the parent's folders alone. The entries contain line feeds themselves and are therefore
    // ended by a zero byte.
    EXPECT_EXIT(
        {
          const auto subscription = CrashReports::SubscribeReported([&](const QString& path) {
            std::ofstream(events, std::ios::app) << ErrorAndFirstFrame(ReadText(path.toStdString())) << '\0';
          });
          int unhandled = 0;
          for (const auto raise : raises) unhandled += CrashReports::OnUiThreadError(Caught(raise)) ? 0 : 1;
          std::_Exit(unhandled);
        },
        testing::ExitedWithCode(0), "")
        << "every error is handled: the program goes on";
    std::vector<std::string> reported;
    // No file means that no event was raised, which is a valid result and not an error.
    if (!std::filesystem::exists(events)) return reported;
    const std::string text = ReadText(events);
    // Takes the text before each zero byte: "a\0b\0" gives "a" and "b". A tail without its zero
    // byte is left out.
    for (std::size_t from = 0, to; (to = text.find('\0', from)) != std::string::npos; from = to + 1)
      reported.push_back(text.substr(from, to - from));
    return reported;
  }

  UserFolders m_folders;
};

}  // namespace

TEST_F(CrashReportsTest, ReportHasTheAgreedLayout) {
  // Nests a runtime error inside an engine error, so the report has to show two errors and two
  // stacks. The message carries a user name, a password and a token to see them masked.
  const auto error = Caught([] {
    try {
      throw std::runtime_error("callback https://ann:pw@svc.test/cb?token=abcdef failed");
    } catch (...) {
      std::throw_with_nested(Brannic::Engine::Error("IOException", "Sign-in failed"));
    }
  });
  const auto path = CrashReports::Write(error, CrashReports::kKeptRunning);
  ASSERT_TRUE(path.has_value());
  const QFileInfo file(*path);
  EXPECT_EQ(file.absolutePath().toStdString(), Folder().string());
  EXPECT_TRUE(QRegularExpression("^crash-\\d{8}-\\d{6}-\\d{3}\\.txt$").match(file.fileName()).hasMatch());
  // Messages can hold user data, so the folder and the file are open to their owner alone.
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  EXPECT_EQ(ModeOf(path->toStdString()), 0600u);

  const QString text = QString::fromStdString(ReadText(path->toStdString()));
  ASSERT_TRUE(text.endsWith('\n'));
  const QStringList lines = text.split('\n');
  ASSERT_GE(lines.size(), 8);
  EXPECT_TRUE(QRegularExpression("^Corvane Uploader \\d+\\.\\d+\\.\\d+, built \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC$")
                  .match(lines[0])
                  .hasMatch())
      << lines[0].toStdString();
  const QString arch = PlatformInfo::OsArchitecture();
  // The architecture is written with a capital first letter: "x86_64" would appear as "X86_64".
  EXPECT_TRUE(lines[1].startsWith(PlatformInfo::OsDescription() + " (" + arch.left(1).toUpper() + arch.mid(1) + "), "))
      << lines[1].toStdString();
  EXPECT_TRUE(QRegularExpression("^When: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d local, 0 min after start$")
                  .match(lines[2])
                  .hasMatch())
      << lines[2].toStdString();
  // The file name and the "When" line come from one reading of the clock.
  EXPECT_EQ(file.fileName().mid(6, 8), lines[2].mid(6, 10).remove('-'));
  EXPECT_EQ(lines[3], "Outcome: The app kept running");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "Brannic::Engine::Error: IOException: Sign-in failed");
  // The masks give the length of what they replace: "ann" is 3, "pw" is 2 and "abcdef" is 6. Host,
  // path and parameter name stay readable.
  EXPECT_EQ(lines[6], " ---> std::runtime_error: callback https://<3 chars>:<2 chars>@svc.test/cb?token=<6 chars> failed");
  // The wrapped error's own throw site, then the outer error's stack.
  EXPECT_TRUE(lines[7].startsWith("   at ")) << lines[7].toStdString();
  const qsizetype end = lines.indexOf("   --- End of inner exception stack trace ---");
  // An index above 7 means that the inner error has at least one stack line. A missing marker
  // gives -1 and fails here too.
  ASSERT_GT(end, 7);
  for (qsizetype i = 7; i < end; ++i) EXPECT_TRUE(lines[i].startsWith("   at ")) << lines[i].toStdString();
  EXPECT_TRUE(lines[end + 1].startsWith("   at ")) << lines[end + 1].toStdString();
}

TEST_F(CrashReportsTest, HeadLineAndVersionFollowTheBuildStamp) {
  EXPECT_EQ(CrashReports::HeadLine("1.2", std::nullopt), "Corvane Uploader 1.2, built ? UTC");
  // The stamp's offset is one hour ahead, so 23:41:59 becomes 22:41 UTC, with the seconds dropped.
  EXPECT_EQ(CrashReports::HeadLine("1.2", PlatformInfo::ParseBuildDate("2026-03-14T23:41:59+01:00")),
            "Corvane Uploader 1.2, built 2026-03-14 22:41 UTC");
  // The informational text counts up to its "+", so "2026.10.13+abc123" gives 2026.10.13. With
  // nothing before the "+" it is kept whole; when it is empty the number stands in, and when both
  // are empty a "?".
  const struct {
    const char* informational;
    const char* number;
    const char* expected;
  } rows[] = {{"2026.10.13+abc123", "2026.10.13.0", "2026.10.13"},
              {"+abc123", "1.0", "+abc123"},
              {"2.0.1", "2.0.1.0", "2.0.1"},
              {"", "2.0.1.0", "2.0.1.0"},
              {"", "", "?"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.informational);
    EXPECT_EQ(CrashReports::VersionFrom(row.informational, row.number).toStdString(), row.expected);
  }
  EXPECT_EQ(CrashReports::Version(), PlatformInfo::VersionNumber());
}

TEST_F(CrashReportsTest, SignatureNamesTypeAndRaisingPlace) {
  std::vector<QString> here;
  for (int i = 0; i < 3; ++i) here.push_back(CrashReports::Signature(Caught(RaiseHere)));
  EXPECT_EQ(here[0], here[1]);
  EXPECT_EQ(here[0], here[2]);
  EXPECT_TRUE(here[0].startsWith("Brannic::Engine::Error|at ")) << here[0].toStdString();
  // Type and message equal those of RaiseHere, so the difference can come from the place alone.
  EXPECT_NE(CrashReports::Signature(Caught(RaiseThere)), here[0]);
  const QString thrown = CrashReports::Signature(Caught([] { throw std::logic_error("x"); }));
  EXPECT_TRUE(thrown.startsWith("std::logic_error|at ")) << thrown.toStdString();
  // Made without a throw, an error has no stack; its message never stands in
  // for one (messages hold user data and differ per call).
  EXPECT_EQ(CrashReports::Signature(std::make_exception_ptr(std::logic_error("first"))), "std::logic_error|");
  EXPECT_EQ(CrashReports::Signature(std::make_exception_ptr(std::logic_error("second"))), "std::logic_error|");
  // A thrown int still has a type name, but no place is given for it although it really was
  // thrown.
  EXPECT_EQ(CrashReports::Signature(Caught([] { throw 42; })), "int|");
  EXPECT_EQ(CrashReports::ErrorText(nullptr), "(no exception details)\n");
  // Any object may escape; one that is no error has no details to show.
  EXPECT_EQ(CrashReports::ErrorText(Caught([] { throw 42; })).toStdString(), "(no exception details)\n");
}

TEST_F(CrashReportsTest, PruningKeepsTheTwentyNewest) {
  std::filesystem::create_directories(Folder());
  // The names differ in their seconds, 00 to 24, so the order of age is known without looking at
  // file times.
  for (int i = 0; i < 25; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "crash-20260314-2241%02d-000.txt", i);
    WriteText(Folder() / name, "x");
  }
  WriteText(Folder() / "pending", "/somewhere");
  WriteText(Folder() / "notes.txt", "kept");
  // A folder with a report's name must be neither counted among the twenty nor removed.
  std::filesystem::create_directory(Folder() / "crash-folder.txt");
  CrashReports::Prune();
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 21u);  // 20 reports and the folder
  // Of 25 reports the five oldest, 00 to 04, are gone. The folder sorts after the digits, so index
  // 19 below is the newest report and index 20 the folder.
  EXPECT_EQ(reports.front(), "crash-20260314-224105-000.txt");
  EXPECT_EQ(reports[19], "crash-20260314-224124-000.txt");
  EXPECT_TRUE(std::filesystem::exists(Folder() / "pending"));
  EXPECT_TRUE(std::filesystem::exists(Folder() / "notes.txt"));

  // Writing a report prunes as well: still 20 reports, the new one among them.
  const auto path = CrashReports::Write(nullptr, CrashReports::kBackgroundFailed);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(Reports().size(), 21u);
  EXPECT_TRUE(QFileInfo::exists(*path));
  EXPECT_NE(ReadText(path->toStdString()).find("Outcome: A background task failed (the app kept running)\n\n"
                                                "(no exception details)\n"),
            std::string::npos);
}

TEST_F(CrashReportsTest, PendingMarkerIsTakenOnceAndOnlyToOurReports) {
  // Nothing has been written yet, so a missing marker has to be an ordinary empty answer.
  EXPECT_EQ(CrashReports::TakePending(), std::nullopt);
  const auto report = CrashReports::Write(nullptr, CrashReports::kAppClosed);
  ASSERT_TRUE(report.has_value());

  CrashReports::MarkPending(*report);
  EXPECT_EQ(Pending(), report->toStdString());
  EXPECT_EQ(ModeOf(Folder() / "pending"), 0600u);
  EXPECT_EQ(CrashReports::TakePending(), *report);
  // Taking removes the marker, so the same report is not offered twice.
  EXPECT_EQ(CrashReports::TakePending(), std::nullopt);

  TempDir elsewhere;
  WriteText(elsewhere.Path() / "crash-1.txt", "not ours");
  std::filesystem::create_directories(Folder() / "sub");
  WriteText(Folder() / "sub" / "crash-2.txt", "too deep");
  WriteText(Folder() / "notes.txt", "not a report");
  // The link lies in the right folder under a report's name while its target lies elsewhere, so
  // checking the path's text alone would accept it.
  std::filesystem::create_symlink(elsewhere.Path() / "crash-1.txt", Folder() / "crash-link.txt");
  const struct {
    const char* name;
    std::string marker;
    bool taken;
  } rows[] = {
      {"line feed after the path", report->toStdString() + "\n", true},
      {"report pruned since", (Folder() / "crash-19990101-000000-000.txt").string(), false},
      {"file outside the folder", (elsewhere.Path() / "crash-1.txt").string(), false},
      {"file in a subfolder", (Folder() / "sub" / "crash-2.txt").string(), false},
      {"not a report's name", (Folder() / "notes.txt").string(), false},
      {"link to a file outside", (Folder() / "crash-link.txt").string(), false},
      {"relative path", "crash-reports/" + QFileInfo(*report).fileName().toStdString(), false},
      {"empty", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The marker is written anew for each row, because the row before has removed it. A refused
    // marker is removed as well, so it cannot come up again at the next start.
    WriteText(Folder() / "pending", row.marker);
    EXPECT_EQ(CrashReports::TakePending(), row.taken ? std::optional<QString>(*report) : std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "pending")) << "the marker is always taken";
  }

  // A pipe in the marker's place is not waited for.
  ASSERT_EQ(::mkfifo((Folder() / "pending").c_str(), 0600), 0);
  std::optional<QString> taken;
  // Opening a pipe for reading normally blocks until a writer appears. The time limit turns such a
  // hang into a failed assertion.
  ASSERT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { taken = CrashReports::TakePending(); }));
  EXPECT_EQ(taken, std::nullopt);
}

TEST_F(CrashReportsTest, UiErrorsAreReportedOncePerSignature) {
  UiErrorHandler handler;
  std::vector<QString> reported;
  const auto subscription = handler.SubscribeReported([&](const QString& path) { reported.push_back(path); });
  const auto t0 = Clock::now();
  // Three errors within two seconds are handled alike, but the second and third share the first
  // one's signature and add neither a file nor an event.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(handler.Handle(Caught(RaiseHere), t0 + i * 1s));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_NE(ReadText(reported[0].toStdString()).find("Outcome: The app kept running\n"), std::string::npos);

  EXPECT_TRUE(handler.Handle(Caught(RaiseThere), t0 + 4s));
  EXPECT_EQ(reported.size(), 2u);
  // The marker belongs to reports of a program that closed; here the program goes on and the
  // subscriber has been told.
  EXPECT_FALSE(std::filesystem::exists(Folder() / "pending"));
}

TEST_F(CrashReportsTest, ReleasedSubscriptionsHearNoMoreReports) {
  int kept = 0;
  int released = 0;
  // Declared outside the block so that it is still held when the handler is destroyed.
  CrashReports::Subscription outlives;
  {
    UiErrorHandler handler;
    // The returned subscription has to be kept, since releasing it ends the calls. Both listeners
    // hear the first report; after the reset below just this one hears the second, hence 2 and 1.
    const auto keep = handler.SubscribeReported([&](const QString&) { ++kept; });
    auto release = handler.SubscribeReported([&](const QString&) { ++released; });
    const auto t0 = Clock::now();
    EXPECT_TRUE(handler.Handle(Caught(RaiseHere), t0));
    release.reset();
    EXPECT_TRUE(handler.Handle(Caught(RaiseThere), t0 + 1s));
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(released, 1);
    outlives = handler.SubscribeReported([](const QString&) {});
  }
  outlives.reset();  // after its handler list is gone: nothing to remove, no crash
}

TEST_F(CrashReportsTest, UiErrorsOfAnyTypeAreToldApartByWhereTheyWereThrown) {
  // The fast style forks this process at the statement, so the child inherits the fixture, its
  // folders and the captured variables. The threadsafe style would start the test program again
  // and run the test up to that point.
  testing::FLAGS_gtest_death_test_style = "fast";
  const struct {
    const char* type;
    void (*here)();
    void (*there)();
  } types[] = {
      {"std::runtime_error", RuntimeHere, RuntimeThere},
      {"std::out_of_range", OutOfRangeHere, OutOfRangeThere},
      {"QUnhandledException", QtHere, QtThere},
      {"Brannic::Engine::Error", RaiseHere, RaiseThere},
  };
  for (const auto& type : types) {
    SCOPED_TRACE(type.type);
    // The first frame must name this test program and an offset in it. For vector::at that means
    // passing over the frames of the C++ library, where the throw itself happens.
    const QRegularExpression reportedLine(QStringLiteral("^%1: .*\n   at storage_tests\\+0x[0-9a-f]+$")
                                              .arg(QRegularExpression::escape(type.type)));
    {
      SCOPED_TRACE("three from one place: one report, one event");
      // Removes the reports left by the type before, so that the file count below is this run's
      // own.
      std::filesystem::remove_all(Folder());
      const auto reported = ReportedOnUiThread({type.here, type.here, type.here});
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_EQ(Reports().size(), 1u);
      // The place is the program's own, not the runtime's that raised for it.
      EXPECT_TRUE(reportedLine.match(QString::fromStdString(reported[0])).hasMatch()) << reported[0];
    }
    {
      SCOPED_TRACE("two from two places: two reports");
      // A new child knows nothing of the place reported in the block above, so `here` is reported
      // again and both errors give an event.
      const auto reported = ReportedOnUiThread({type.here, type.there});
      ASSERT_EQ(reported.size(), 2u);
      EXPECT_NE(reported[0], reported[1]);
      for (const auto& line : reported)
        EXPECT_TRUE(reportedLine.match(QString::fromStdString(line)).hasMatch()) << line;
    }
  }
}

TEST_F(CrashReportsTest, AFailedTaskKeepsItsThrowSite) {
  std::vector<std::string> reported;
  // One place runs twice and the other once: the first two results must agree, the third must
  // differ.
  for (const auto task : {FailInTaskHere, FailInTaskHere, FailInTaskThere}) {
    QCoro::waitFor(Watched(task()));
    const auto reports = Reports();
    // The report is removed at the end of each round, so one file here means that this failure
    // wrote it. The second round shows that a background failure is written again even when the
    // same one was reported before.
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = ReadText(Folder() / reports[0]);
    EXPECT_NE(text.find("Outcome: A background task failed (the app kept running)\n"), std::string::npos);
    reported.push_back(ErrorAndFirstFrame(text));
    std::filesystem::remove(Folder() / reports[0]);
  }
  EXPECT_TRUE(QRegularExpression("^std::runtime_error: Upload failed\n   at storage_tests\\+0x[0-9a-f]+$")
                  .match(QString::fromStdString(reported[0]))
                  .hasMatch())
      << reported[0];
  EXPECT_EQ(reported[0], reported[1]);
  // The messages differ anyway, so the comparison starts at the line feed and leaves just the
  // stack lines.
  EXPECT_NE(reported[0].substr(reported[0].find('\n')), reported[2].substr(reported[2].find('\n')));
}

TEST_F(CrashReportsTest, SixteenUiErrorsWithinTenSecondsEndTheProgram) {
  UiErrorHandler handler;
  int events = 0;
  const auto subscription = handler.SubscribeReported([&](const QString&) { ++events; });
  const auto t0 = Clock::now();
  // Spaced 11 s apart, the count never reaches 16.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(handler.Handle(Caught(RaiseHere), t0 + i * 11s));

  // The last of the forty errors came at 39 × 11 = 429 s, so at 1000 s none of them is within ten
  // seconds any more.
  const auto t1 = t0 + 1000s;
  // The product is in whole seconds and the division drops the rest: i = 1 gives 0 s, i = 2 gives
  // 1 s and i = 14 gives 9 s. All fifteen therefore lie within nine seconds.
  for (int i = 0; i < 15; ++i) {
    // The fifteenth is still handled; these are repeats, so nothing is written.
    ASSERT_TRUE(handler.Handle(Caught(RaiseHere), t1 + i * 10s / 15));
  }
  EXPECT_EQ(Reports().size(), 1u);
  // The sixteenth arrives exactly 10 s after the first of the fifteen, which still counts.
  EXPECT_FALSE(handler.Handle(Caught(RaiseHere), t1 + 10s));
  // The closing report is written although its signature was reported long ago; otherwise the end
  // of the program would leave no trace.
  ASSERT_EQ(Reports().size(), 2u);
  const std::string marker = Pending();
  EXPECT_NE(ReadText(marker).find("Outcome: The app closed: the same error kept happening\n"), std::string::npos);
  // The one event is that of the first report. The closing one goes to the marker instead.
  EXPECT_EQ(events, 1);
}

TEST_F(CrashReportsTest, ErrorsJustOutsideTheWindowDoNotCount) {
  UiErrorHandler handler;
  const auto t0 = Clock::now();
  EXPECT_TRUE(handler.Handle(Caught(RaiseHere), t0));
  // These fifteen run from 1 ms to 15 ms past the ten seconds, plus one nanosecond. The first
  // error is too old for all of them, so the count stops at 15; were it still counted, the last
  // would be the sixteenth.
  for (int i = 1; i < 16; ++i) EXPECT_TRUE(handler.Handle(Caught(RaiseHere), t0 + 10s + 1ns + i * 1ms));
}

TEST_F(CrashReportsTest, UnwritableFolderLosesTheReportButNotTheRule) {
  // A plain file in the folder's place makes creating the folder fail, whatever rights the test
  // runs with.
  std::filesystem::create_directories(Folder().parent_path());
  WriteText(Folder(), "a file where the folder belongs");
  EXPECT_EQ(CrashReports::Write(nullptr, CrashReports::kAppClosed), std::nullopt);

  UiErrorHandler handler;
  int events = 0;
  const auto subscription = handler.SubscribeReported([&](const QString&) { ++events; });
  const auto t0 = Clock::now();
  EXPECT_TRUE(handler.Handle(Caught(RaiseHere), t0));
  // An event carries the path of a report, so without a report there is none.
  EXPECT_EQ(events, 0);
  // Fourteen more make fifteen, and the next is the sixteenth. Two places are mixed here, which
  // shows that the limit counts errors as such and not repeats of one signature.
  for (int i = 1; i < 15; ++i) EXPECT_TRUE(handler.Handle(Caught(RaiseThere), t0 + i * 1ms));
  EXPECT_FALSE(handler.Handle(Caught(RaiseHere), t0 + 15ms));
  EXPECT_EQ(ReadText(Folder()), "a file where the folder belongs");
}

TEST_F(CrashReportsTest, AnEscapingErrorLeavesAReportAndThePendingMarker) {
  testing::FLAGS_gtest_death_test_style = "fast";
  // Install runs in the child, so its process-wide handlers do not stay in the test program. An
  // exception that leaves a thread's function ends in std::terminate, hence the abort.
  EXPECT_EXIT(
      {
        CrashReports::Install();
        std::thread([] { RaiseHere(); }).join();
      },
      testing::KilledBySignal(SIGABRT), "");
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u) << "the abort that follows writes no second report";
  const std::string text = ReadText(Folder() / reports[0]);
  EXPECT_NE(text.find("Outcome: The app closed\n\nBrannic::Engine::Error: InvalidDataException: Truncated FITS header\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Pending(), (Folder() / reports[0]).string());
  EXPECT_EQ(CrashReports::TakePending(), QString::fromStdString((Folder() / reports[0]).string()));
}

TEST_F(CrashReportsTest, AFatalSignalLeavesAMinimalReport) {
  testing::FLAGS_gtest_death_test_style = "fast";
  // The parent expects death by the same signal, so after writing its report the handler must let
  // SIGSEGV end the process and not exit by itself.
  EXPECT_EXIT(
      {
        CrashReports::Install();
        std::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "");
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(QRegularExpression("^crash-\\d{8}-\\d{6}-\\d{3}\\.txt$").match(QString::fromStdString(reports[0])).hasMatch());
  const QString text = QString::fromStdString(ReadText(Folder() / reports[0]));
  const QStringList lines = text.split('\n');
  ASSERT_GE(lines.size(), 7);
  EXPECT_TRUE(lines[0].startsWith("Corvane Uploader ")) << lines[0].toStdString();
  EXPECT_TRUE(QRegularExpression("^When: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d local, 0 min after start$")
                  .match(lines[2])
                  .hasMatch())
      << lines[2].toStdString();
  // Characters 6 to 13 of the name are the date: "crash-20260314-..." and "When: 2026-03-14 ..."
  // both give 20260314.
  EXPECT_EQ(reports[0].substr(6, 8), lines[2].mid(6, 10).remove('-').toStdString());
  EXPECT_EQ(lines[3], "Outcome: The app closed");
  // The signal's line stands at index 5, where a report of an exception has its error.
  EXPECT_EQ(lines[5], "Fatal signal 11 (SIGSEGV)");
  EXPECT_EQ(ModeOf(Folder() / reports[0]), 0600u);
  EXPECT_EQ(Pending(), (Folder() / reports[0]).string());
}

TEST_F(CrashReportsTest, AnErrorStormEndsTheProcessWithItsOwnReport) {
  testing::FLAGS_gtest_death_test_style = "fast";
  // The loop raises the same error until the hook refuses it, which happens at the sixteenth
  // within ten seconds. The bare throw then lets that error out of the thread, and the process
  // aborts.
  EXPECT_EXIT(
      {
        CrashReports::Install();
        // What the application object does with an error in its event loop:
        // an error it may not go on from escapes.
        std::thread([] {
          for (;;) {
            try {
              RaiseHere();
            } catch (...) {
              if (!CrashReports::OnUiThreadError(std::current_exception())) throw;
            }
          }
        }).join();
      },
      testing::KilledBySignal(SIGABRT), "");
  const auto reports = Reports();
  // The first error wrote one report and the sixteenth the closing one. The abort that follows
  // adds no third, so the marker still leads to the report that names the cause.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(ReadText(Folder() / reports[0]).find("Outcome: The app kept running\n"), std::string::npos);
  const std::string last = ReadText(Pending());
  EXPECT_NE(last.find("Outcome: The app closed: the same error kept happening\n"), std::string::npos) << last;
}
