#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <QLocale>

namespace Corvane::Test {

// Sets the user's culture (QLocale's default) and, when given, the time zone
// for one test, and puts both back afterwards.
class ScopedCulture {
 public:
  explicit ScopedCulture(const QLocale& locale, const char* timeZone = nullptr) : m_locale(QLocale()) {
    QLocale::setDefault(locale);
    if (timeZone != nullptr) {
      if (const char* old = std::getenv("TZ")) m_timeZone = old;
      ::setenv("TZ", timeZone, 1);
      ::tzset();
      m_zoneSet = true;
    }
  }
  ~ScopedCulture() {
    QLocale::setDefault(m_locale);
    if (m_zoneSet) {
      if (m_timeZone) {
        ::setenv("TZ", m_timeZone->c_str(), 1);
      } else {
        ::unsetenv("TZ");
      }
      ::tzset();
    }
  }
  ScopedCulture(const ScopedCulture&) = delete;
  ScopedCulture& operator=(const ScopedCulture&) = delete;

 private:
  QLocale m_locale;
  std::optional<std::string> m_timeZone;
  bool m_zoneSet = false;
};

}  // namespace Corvane::Test
