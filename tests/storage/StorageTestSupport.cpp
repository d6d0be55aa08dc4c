#include "storage/StorageTestSupport.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace Corvane::Test {

UserFolders::UserFolders()
    : m_saved{{"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}} {
  for (auto& s : m_saved)
    if (qEnvironmentVariableIsSet(s.name)) s.value = qgetenv(s.name);
  qputenv("HOME", QByteArray::fromStdString(m_home.Path().string()));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Config().string()));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(Data().string()));
}

UserFolders::~UserFolders() {
  for (auto& s : m_saved) {
    if (s.value) {
      qputenv(s.name, *s.value);
    } else {
      qunsetenv(s.name);
    }
  }
}

void EnsureCoreApplication() {
  static int argc = 1;
  static char name[] = "storage_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

unsigned ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace Corvane::Test
