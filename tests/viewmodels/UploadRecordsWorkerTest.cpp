// A group's records are built away from the UI thread: a frame whose file
// cannot even be opened until the UI thread's event loop opens its other end
// (a named pipe standing in for a very slow disk) is still uploaded.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <string>
#include <thread>

#include <QTimer>

#include "UploadTestSupport.h"

using namespace Brannic::App;
using namespace Corvane::Test;
using nlohmann::json;

namespace {

constexpr std::string_view kFed = "SIMPLE  =                    T / fed through a pipe";

// Opens the pipe at `path` for writing, writes kFed and closes it; false when
// nobody has it open for reading yet (the caller tries again later). Opening
// is what lets the reader on: it may give up on the pipe (which cannot be
// read at an offset) and close it before the write, so the write's result
// does not count.
bool Feed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;
  (void)::write(fd, kFed.data(), kFed.size());
  ::close(fd);
  return true;
}

class UploadRecordsWorkerTest : public UploadTabTest {};

TEST_F(UploadRecordsWorkerTest, TheUiThreadServesEventsWhileAFrameIsRead) {
  // A write after the reader closed must fail, not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  const std::string pipe = dir.File("M31_0001.fits");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Show({LightFrame(pipe, {{"OBJECT", "M31"},
                          {"DATE-OBS", "2025-09-14T23:10:00"},
                          {"RA", "10.6847"},
                          {"DEC", "41.2690"}})});
  Row(QStringLiteral("M31"))->SetIsIncluded(true);  // one frame: unticked by default
  Fake().Answer(BulkAnswer({{"success", true}, {"received", 1}, {"failed", 0}}));

  // The event loop feeds the pipe once the read is waiting. Should the read
  // block the UI thread instead, a watchdog feeds it after a while so the
  // test ends, and says so. The watchdog never waits in a blocking open:
  // should the reader have come and gone, it would wait for ever.
  std::atomic<bool> fedByUi = false;
  std::atomic<bool> fedByWatchdog = false;
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    if (!fedByWatchdog && !fedByUi && Feed(pipe)) fedByUi = true;
  });
  feeder.start(1);
  std::thread watchdog([&] {
    using namespace std::chrono_literals;
    const auto patience = std::chrono::steady_clock::now() + 30s;
    while (!fedByUi && std::chrono::steady_clock::now() < patience) std::this_thread::sleep_for(10ms);
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!fedByUi && std::chrono::steady_clock::now() < giveUp) {
      if (Feed(pipe)) {
        fedByWatchdog = true;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  });

  Upload();
  watchdog.join();
  EXPECT_TRUE(fedByUi) << "the frame's file was read on the UI thread";
  EXPECT_FALSE(fedByWatchdog);

  const auto row = Row(QStringLiteral("M31"));
  EXPECT_EQ(row->Status(), "Uploaded 1 frames.");
  const std::vector<json> sent = Requests(kBulkPath);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0]["ndjson"].size(), 1u);
  EXPECT_EQ(sent[0]["ndjson"][0]["imageMetaDataRecord"]["FilePath"], pipe);
}

}  // namespace
