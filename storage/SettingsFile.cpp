#include "storage/SettingsFile.h"

#include <string_view>

namespace Brannic::App {

bool KeepDamagedCopy(const QString& path, const QByteArray& bytes) {
  try {
    return ReplaceFile(path + QStringLiteral(".damaged"),
                       std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (...) {
    return false;
  }
}

}  // namespace Brannic::App
