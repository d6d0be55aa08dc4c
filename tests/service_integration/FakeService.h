#pragma once

// The fake Corvane service of tools/fake_service, run as a child process for
// the whole test program and driven over its control paths.

#include <nlohmann/json.hpp>

#include <QString>

class QProcess;

namespace Corvane::Test {

class FakeService {
 public:
  // The one server of this test program, started on first use.
  static FakeService& Get();

  int Port() const { return m_port; }
  // "http://127.0.0.1:<port>"
  QString BaseUrl() const;

  // Forgets the scripted answers and the recorded requests.
  void Reset();
  // Queues one answer (an object) or several (an array); see the server's
  // documentation for the members.
  void Answer(const nlohmann::json& answers);
  // The requests recorded since the last Reset, oldest first.
  nlohmann::json Requests();
  // The sign-in side: the one-time tokens issued ("issued": token, state,
  // used), the API tokens given out ("apiTokens") and the user name.
  nlohmann::json AuthState();

 private:
  FakeService();
  QByteArray Control(const char* method, const char* path, const QByteArray& body);

  QProcess* m_process = nullptr;  // kept (never ended by us) so the server lives with this process
  int m_port = 0;
};

// The values of header `name` (compared ignoring case) in a recorded request.
std::vector<std::string> HeaderValues(const nlohmann::json& request, const std::string& name);

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

}  // namespace Corvane::Test
