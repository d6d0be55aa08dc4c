#pragma once

// The sign-in against the fake service (tools/fake_service), with the shared
// client set up as the account view model sets it up: the identity headers
// and "Accept: application/json" on every request.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "ManualClock.h"
#include "service/CorvaneAuth.h"
#include "service/HttpClient.h"
#include "service_integration/FakeService.h"

namespace Corvane::Test {

// 32 lower-case hex digits, as the settings make it.
inline constexpr char kInstallId[] = "0123456789abcdef0123456789abcdef";

struct ToolResult {
  int exitCode = -1;  // -1: did not finish in time or could not start
  QByteArray output;  // standard output
};

// The sign-in log's size now, and its lines from `start` (a size taken
// earlier) on, without their time stamps.
qint64 SignInLogSize();
std::vector<std::string> SignInLogLinesFrom(qint64 start);

class SignInTest : public testing::Test {
 public:
  // Spins the event loop until `done` holds or `limit` has passed.
  static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Runs a program to its end while the event loop goes on serving (the
  // loopback wait lives on it); its output once it finished within `limit`.
  static ToolResult RunTool(const QString& program, const QStringList& args,
                            std::chrono::milliseconds limit = std::chrono::seconds(20));

 protected:
  void SetUp() override;
  void TearDown() override;

  static FakeService& Fake() { return FakeService::Get(); }
  Brannic::App::Sync::CorvaneAuth& Auth() { return *m_auth; }

  // Replaces the sign-in object by one made with `environment` (its clock
  // and opener are the fixture's unless it names its own), set up as the
  // owner sets it up, with Changed counted.
  void MakeAuth(Brannic::App::Sync::CorvaneAuthEnvironment environment = {});

  template <typename T>
  static T Run(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
  }

  // curl with `args`, silent but for errors, at most 10 s.
  static ToolResult Curl(QStringList args);
  // The heading of a loopback page ("<no page>" when there is none).
  static std::string Heading(const QByteArray& response);

  // The outcome of a started sign-in's loopback wait, once it ended.
  static std::optional<Brannic::App::Sync::SignInOutcome> Outcome(
      const Brannic::App::Sync::CorvaneAuth::LoginAttempt& attempt,
      std::chrono::milliseconds limit = std::chrono::seconds(20));

  // The "state" and "callback" of a sign-in address.
  static QString StateOf(const QString& signInUrl);
  static QString CallbackOf(const QString& signInUrl);

  // The link the fake service's sign-in page shows for `state` (one fresh
  // one-time token in it).
  static QString LinkFromServicePage(const QString& state);
  // The one-time token in such a link.
  static QString TokenOf(const QString& link);

  // The lines the sign-in log gained since SetUp, without their time stamps.
  std::vector<std::string> NewLogLines() const;

  // Whether any of them contains `secret`.
  bool LogHolds(const QString& secret) const;

  // The addresses handed to the browser opener so far.
  std::vector<QString> OpenedUrls();

  Brannic::App::Sync::HttpClient m_http;
  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  std::unique_ptr<Brannic::App::Sync::CorvaneAuth> m_auth;
  int m_changed = 0;

 private:
  // Shared with the openers, which run on a pool thread and may outlive a
  // test that did not wait for them.
  struct Opened {
    std::mutex lock;
    std::vector<QString> urls;
  };

  qint64 m_logStart = 0;
  std::shared_ptr<Opened> m_opened = std::make_shared<Opened>();
};

}  // namespace Corvane::Test
