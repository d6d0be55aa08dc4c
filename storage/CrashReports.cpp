#include "storage/CrashReports.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cxxabi.h>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include "engine/base/Error.h"
#include "storage/CrashState.h"
#include "storage/FolderWalker.h"
#include "storage/PlatformInfo.h"
#include "storage/SyncLog.h"
#include "storage/SyncPaths.h"
#include "storage/ThrowSites.h"
#include "storage/UserFiles.h"

namespace Brannic::App {
namespace {

const QString kFolderName = QStringLiteral("crash-reports");
const QString kPendingName = QStringLiteral("pending");

std::mutex g_appNameLock;
QString& AppNameValue() {
  static QString name;
  return name;
}

QString Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && plain ? plain.get() : name);
}

// The type an error was raised as: std::throw_with_nested wraps it in a
// library type of its own, which says nothing to the reader.
QString ErrorTypeName(const std::type_info& type) {
  QString name = Demangle(type.name());
  const QLatin1String wrapper("std::_Nested_exception<");
  if (name.startsWith(wrapper) && name.endsWith(QLatin1Char('>'))) name = name.mid(wrapper.size()).chopped(1);
  return name;
}

bool IsReportName(const QString& name) {
  return name.startsWith(QLatin1String("crash-")) && name.endsWith(QLatin1String(".txt"));
}

// One frame as "at function+0x1f (module+0x2a3f)". The module-relative
// offset does not move with address-space randomisation, so one raising
// place gives one text in every run; the function name is there only when
// the module exports it.
QString FrameText(void* address) {
  Dl_info info{};
  // A return address points after its call; the byte before it is still
  // inside the calling function.
  const auto pc = reinterpret_cast<std::uintptr_t>(address);
  if (::dladdr(reinterpret_cast<void*>(pc - 1), &info) == 0 || info.dli_fname == nullptr)
    return QStringLiteral("at 0x%1").arg(pc, 0, 16);
  const QString module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
  const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  const QString where = QStringLiteral("%1+0x%2").arg(module).arg(pc - base, 0, 16);
  if (info.dli_sname == nullptr) return QStringLiteral("at ") + where;
  const auto symbol = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  return QStringLiteral("at %1+0x%2 (%3)").arg(Demangle(info.dli_sname)).arg(pc - symbol, 0, 16).arg(where);
}

struct Described {
  QString type;
  QString message;
  QStringList stack;
  std::exception_ptr inner;  // a nested (wrapped) error, if any
  bool isError = true;       // false for a thrown object that is no std::exception
};

Described Describe(const std::exception_ptr& error) {
  Described d;
  try {
    std::rethrow_exception(error);
  } catch (const Engine::Error& e) {
    d.type = ErrorTypeName(typeid(e));
    d.message = QString::fromStdString(e.Describe());
    for (void* frame : e.Stack().Frames()) d.stack << FrameText(frame);
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) d.inner = nested->nested_ptr();
  } catch (const std::exception& e) {
    d.type = ErrorTypeName(typeid(e));
    d.message = QString::fromUtf8(e.what());
    for (void* frame : ThrowSites::Of(error)) d.stack << FrameText(frame);
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) d.inner = nested->nested_ptr();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    d.type = type != nullptr ? ErrorTypeName(*type) : QStringLiteral("unknown");
    d.isError = false;
  }
  return d;
}

void AppendErrorText(QString& out, const std::exception_ptr& error, int depth) {
  const Described d = Describe(error);
  // A thrown object that is no error (throw 42) carries nothing to show.
  if (!d.isError) {
    out += QStringLiteral("(no exception details)\n");
    return;
  }
  out += d.type + QStringLiteral(": ") + d.message + QLatin1Char('\n');
  // Wrapped errors come first, as the cause of the outer one; the depth
  // limit stops a chain that wraps itself.
  if (d.inner && depth < 16) {
    out += QStringLiteral(" ---> ");
    AppendErrorText(out, d.inner, depth + 1);
    out += QStringLiteral("   --- End of inner exception stack trace ---\n");
  }
  for (const QString& frame : d.stack) out += QStringLiteral("   ") + frame + QLatin1Char('\n');
}

QString Capitalised(const QString& text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }

// Collects the paths of the reports (regular files, links followed, with a
// report's name) in a folder.
class ReportCollector : public FolderVisitor {
 public:
  explicit ReportCollector(std::vector<std::filesystem::path>& reports) : m_reports(reports) {}

  WalkStep Entry(const WalkEntry& entry) override {
    if (IsReportName(QFile::decodeName(entry.Name())) && entry.Kind() == EntryKind::File)
      m_reports.emplace_back(entry.Path());
    return WalkStep::Continue;
  }

 private:
  std::vector<std::filesystem::path>& m_reports;
};

// Deletes every report after the newest kKeptReports. False when the folder
// cannot be listed.
bool PruneFolder() {
  std::vector<std::filesystem::path> reports;
  FolderWalkOptions options;
  options.Hidden = true;
  options.Links = WalkLinks::Followed;
  options.MaxDepth = 0;
  options.RootOpenError = WalkOpenError::Throw;
  options.ReadError = WalkReadError::Throw;
  ReportCollector collector(reports);
  try {
    FolderWalker::Walk(QFile::encodeName(CrashReports::Folder()).toStdString(), options, collector);
  } catch (const Engine::Error&) {
    return false;
  }
  // Names carry the time, so the greatest names are the newest.
  std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.filename() > b.filename(); });
  for (std::size_t i = CrashReports::kKeptReports; i < reports.size(); ++i) {
    std::error_code ignored;
    std::filesystem::remove(reports[i], ignored);
  }
  return true;
}

}  // namespace

void CrashReports::SetAppName(const QString& name) {
  std::lock_guard lock(g_appNameLock);
  AppNameValue() = name;
}

QString CrashReports::AppName() {
  std::lock_guard lock(g_appNameLock);
  return AppNameValue();
}

QString CrashReports::Folder() { return QDir(Sync::SyncPaths::LocalDirectory()).filePath(kFolderName); }

QString CrashReports::VersionFrom(const QString& informational, const QString& number) {
  if (!informational.isEmpty()) {
    const qsizetype plus = informational.indexOf(QLatin1Char('+'));
    return plus > 0 ? informational.left(plus) : informational;
  }
  return number.isEmpty() ? QStringLiteral("?") : number;
}

QString CrashReports::Version() {
  return VersionFrom(PlatformInfo::InformationalVersion(), PlatformInfo::VersionNumber());
}

std::optional<Engine::UtcTime> CrashReports::BuildDate() { return PlatformInfo::BuildDate(); }

QString CrashReports::HeadLine(const QString& version, std::optional<Engine::UtcTime> built) {
  QString when = QStringLiteral("?");
  if (built) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(*built).time_since_epoch().count();
    when = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  }
  return AppName() + QLatin1Char(' ') + version + QStringLiteral(", built ") + when + QStringLiteral(" UTC");
}

QString CrashReports::Signature(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("|");
  const Described d = Describe(error);
  return d.type + QLatin1Char('|') + (d.stack.isEmpty() ? QString() : d.stack.first().trimmed());
}

QString CrashReports::ErrorText(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("(no exception details)\n");
  QString out;
  AppendErrorText(out, error, 0);
  return out;
}

std::optional<QString> CrashReports::Write(const std::exception_ptr& error, const QString& outcome) {
  try {
    const auto startedAt = CrashState::Get().started;
    const QString folder = Folder();
    if (!CreatePrivateDirectory(folder)) return std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    const double minutes =
        std::chrono::duration<double, std::ratio<60>>(CrashState::Clock::now() - startedAt).count();

    QString text;
    text += HeadLine(Version(), BuildDate()) + QLatin1Char('\n');
    text += PlatformInfo::OsDescription() + QStringLiteral(" (") + Capitalised(PlatformInfo::OsArchitecture()) +
            QStringLiteral("), ") + PlatformInfo::Toolchain() + QLatin1Char('\n');
    // Whole minutes with halves away from zero, as the report has always shown them.
    text += QStringLiteral("When: ") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
            QStringLiteral(" local, ") + QString::number(static_cast<qint64>(std::round(minutes))) +
            QStringLiteral(" min after start\n");
    text += QStringLiteral("Outcome: ") + outcome + QLatin1Char('\n');
    text += QLatin1Char('\n');
    text += ErrorText(error);

    const QString path =
        QDir(folder).filePath(QStringLiteral("crash-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
                              QStringLiteral(".txt"));
    // A temporary name of its own per write: two threads reporting within
    // one millisecond must not write into the same temporary file.
    const QString temp = path + QLatin1Char('.') + QString::number(CrashState::NextWriteNumber()) +
                         QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) +
                         QStringLiteral(".tmp");
    if (!ReplaceFile(path, Sync::SyncLog::Redact(text).toStdString(), temp)) return std::nullopt;
    if (!PruneFolder()) return std::nullopt;
    return path;
  } catch (...) {
    return std::nullopt;
  }
}

void CrashReports::MarkPending(const QString& reportPath) {
  try {
    ReplaceFile(QDir(Folder()).filePath(kPendingName), reportPath.toStdString());
  } catch (...) {
  }
}

void CrashReports::Prune() {
  try {
    PruneFolder();
  } catch (...) {
  }
}

std::optional<QString> CrashReports::TakePending() {
  try {
    const QString folder = Folder();
    const QString marker = QDir(folder).filePath(kPendingName);
    if (!QFileInfo::exists(marker)) return std::nullopt;
    const auto text = ReadTextFile(marker);
    if (!text) return std::nullopt;
    const QString path = QString::fromStdString(*text).trimmed();
    if (!QFile::remove(marker)) return std::nullopt;
    // The marker is only followed to a report of ours: a file named like a
    // report, directly inside the report folder.
    const QFileInfo report(path);
    if (path.isEmpty() || !report.isAbsolute() || !IsReportName(report.fileName())) return std::nullopt;
    if (report.isSymLink() || !report.isFile()) return std::nullopt;
    const QString parent = QFileInfo(report.absolutePath()).canonicalFilePath();
    if (parent.isEmpty() || parent != QFileInfo(folder).canonicalFilePath()) return std::nullopt;
    return path;
  } catch (...) {
    return std::nullopt;
  }
}

void CrashReports::ReportBackgroundFailure(const std::exception_ptr& error) { Write(error, kBackgroundFailed); }

bool CrashReports::OnUiThreadError(const std::exception_ptr& error) {
  const bool handled = CrashState::Get().uiErrors.Handle(error, UiErrorHandler::Clock::now());
  // The storm's report is the last one: the end of the process that follows
  // (a rethrow reaching std::terminate, then abort) writes no other.
  if (!handled) CrashState::MarkFinalReportWritten();
  return handled;
}

CrashReports::Subscription CrashReports::SubscribeReported(std::function<void(const QString&)> handler) {
  return CrashState::Get().uiErrors.SubscribeReported(std::move(handler));
}

bool UiErrorHandler::Handle(const std::exception_ptr& error, Clock::time_point now) {
  std::size_t count = 0;
  {
    std::lock_guard lock(m_lock);
    m_recent.push_back(now);
    // A time exactly kWindow old still counts.
    while (!m_recent.empty() && now - m_recent.front() > kWindow) m_recent.pop_front();
    count = m_recent.size();
  }
  if (count >= static_cast<std::size_t>(kStormCount)) {
    if (const auto path = CrashReports::Write(error, CrashReports::kErrorStorm)) CrashReports::MarkPending(*path);
    return false;
  }

  const QString signature = CrashReports::Signature(error);
  {
    std::lock_guard lock(m_lock);
    if (!m_signatures.insert(signature).second) return true;  // reported before: swallowed
  }
  const auto path = CrashReports::Write(error, CrashReports::kKeptRunning);
  if (path) {
    std::vector<std::pair<std::uint64_t, std::function<void(const QString&)>>> handlers;
    {
      std::lock_guard lock(m_handlers->lock);
      handlers = m_handlers->list;
    }
    for (const auto& [id, handler] : handlers) {
      try {
        handler(*path);
      } catch (...) {
        // A failing subscriber must not turn reporting into a new error.
      }
    }
  }
  return true;
}

CrashReports::Subscription UiErrorHandler::SubscribeReported(std::function<void(const QString&)> handler) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(m_handlers->lock);
    id = m_handlers->next++;
    m_handlers->list.emplace_back(id, std::move(handler));
  }
  std::weak_ptr<Handlers> handlers = m_handlers;
  // The token itself is a dummy; its deleter does the unsubscribing.
  return CrashReports::Subscription(static_cast<void*>(nullptr), [handlers, id](void*) {
    const auto alive = handlers.lock();
    if (!alive) return;
    std::lock_guard lock(alive->lock);
    std::erase_if(alive->list, [id](const auto& entry) { return entry.first == id; });
  });
}

}  // namespace Brannic::App
