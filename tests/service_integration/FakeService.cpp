/*
 * Runs the fake service script as a child process and talks to it over HTTP. The constructor takes
 * the port from the first line the script prints, and the control calls are blocking requests to
 * that port through one shared helper. That helper runs a nested event loop until the reply has
 * finished, so a QCoreApplication must exist before the first control call.
 */
#include "FakeService.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>

#include <cctype>

namespace Corvane::Test {

FakeService& FakeService::Get() {
  // Never destroyed: the server ends by itself when this process (and with
  // it the server's standard input) goes away.
  static FakeService* const service = new FakeService();
  return *service;
}

FakeService::FakeService() {
  m_process = new QProcess();
  QProcess* process = m_process;
  process->setProgram(QStringLiteral(CORVANE_SYSTEM_PYTHON));
  process->setArguments({QStringLiteral(CORVANE_SOURCE_DIR "/tools/fake_service/fake_service.py")});
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start();
  if (!process->waitForStarted(10000)) throw std::runtime_error("the fake service did not start");
  // Output can arrive in pieces, so this waits until a whole line is there; each wait gives up
  // after 10 seconds.
  while (!process->canReadLine()) {
    if (!process->waitForReadyRead(10000)) throw std::runtime_error("the fake service did not print its port");
  }
  const QByteArray line = process->readLine().trimmed();
  if (!line.startsWith("PORT ")) throw std::runtime_error("unexpected first line from the fake service");
  // "PORT 40123" gives 40123: the prefix is five characters with its space.
  m_port = line.mid(5).toInt();
}

QString FakeService::BaseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QByteArray FakeService::Control(const char* method, const char* path, const QByteArray& body) {
  QNetworkAccessManager manager;
  QNetworkRequest request(QUrl(BaseUrl() + QLatin1String(path)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  const QByteArray answer = reply->readAll();
  // The test is marked as failed but goes on, so after an error Requests and AuthState can throw
  // when they parse an empty answer.
  if (reply->error() != QNetworkReply::NoError) ADD_FAILURE() << "fake service control failed: " << path;
  reply->deleteLater();
  return answer;
}

void FakeService::Reset() {
  Control("POST", "/_control/reset", "{}");
}

void FakeService::Answer(const nlohmann::json& answers) {
  Control("POST", "/_control/answers", QByteArray::fromStdString(answers.dump()));
}

nlohmann::json FakeService::Requests() {
  return nlohmann::json::parse(Control("GET", "/_control/requests", {}).toStdString());
}

nlohmann::json FakeService::AuthState() {
  return nlohmann::json::parse(Control("GET", "/_control/auth", {}).toStdString());
}

// A header sent twice gives two values, so comparing with a one-element list also shows that it
// was sent once.
std::vector<std::string> HeaderValues(const nlohmann::json& request, const std::string& name) {
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::string> values;
  for (const auto& header : request.at("headers"))
    if (lower(header.at(0).get<std::string>()) == lower(name)) values.push_back(header.at(1).get<std::string>());
  return values;
}

int ClosedPort() {
  QTcpServer server;
  // Port 0 lets the system pick a free port.
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();  // closed again when `server` goes
}

}  // namespace Corvane::Test
