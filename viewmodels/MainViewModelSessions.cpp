// The sessions table and the session-file step of the main view model: the
// table rebuilt from the frame rows, and the search for N.I.N.A. session files
// after each scan, with the banner that reports it or asks for the folders.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QPointer>

#include "sessions/UserNumbers.h"
#include "storage/FrameFiles.h"
#include "storage/NativePaths.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/SessionsModel.h"

namespace Brannic::App::ViewModels {

namespace {

const QString kAskText = QStringLiteral(
    "Do you have NINA session metadata files (ImageMetaData.json, WeatherData.json)? They add guiding, sky "
    "background and weather to each frame.");
const QString kPickTitle =
    QStringLiteral("Choose the folders with NINA's ImageMetaData.json and WeatherData.json (several are fine)");

// The last component of a folder path ("" for a path that ends in a
// separator, as the platform's own name splitting gives).
QString LastComponent(const std::string& folder) {
  return QString::fromStdString(std::filesystem::path(folder).filename().string());
}

// The report of attached records: how many frames matched, the files read
// and the names of the folders holding them, and what goes up with them.
QString AttachedText(int matched, std::size_t lights, const NinaSessionFiles& index) {
  QStringList names;
  for (const std::string& file : index.Files()) {
    const QString name = LastComponent(std::filesystem::path(file).parent_path().string());
    if (!names.contains(name)) names << name;
  }
  const std::size_t files = index.Files().size();
  return QStringLiteral("NINA session data for ") + UserNumbers::Grouped(matched) + QStringLiteral(" of ") +
         UserNumbers::Grouped(static_cast<long long>(lights)) + QStringLiteral(" frames (") + QString::number(files) +
         (files == 1 ? QStringLiteral(" file in ") : QStringLiteral(" files in ")) + names.join(QStringLiteral(", ")) +
         QStringLiteral("): ") +
         (index.WeatherCount() > 0
              ? QStringLiteral("guiding, sky background and weather go up with them.")
              : QStringLiteral("guiding and sky background go up with them (no WeatherData file)."));
}

}  // namespace

void MainViewModel::CreateSessionsModel() { m_sessions = new SessionsModel(this); }

QAbstractItemModel* MainViewModel::SessionsItemModel() const { return m_sessions; }

void MainViewModel::RebuildSessions() {
  // A new table in place of the old one: announced as a new collection.
  RaisePropertyChanging(KnownProperty::Sessions);
  m_sessions->Reset(SessionRow::Build(m_allRows));
  RaisePropertyChanged(KnownProperty::Sessions);
}

MainViewModel::RowList MainViewModel::SessionLights() const {
  RowList lights;
  for (const RowPtr& row : m_allRows) {
    if (row->IsLight() && row->IsReadable()) lights.push_back(row);
  }
  return lights;
}

QCoro::Task<> MainViewModel::FindSessionFilesAsync() {
  // A scan run or a Clear that overtakes this step raises the ticket; the
  // step then leaves the newer state alone.
  const std::uint64_t ticket = m_sessionTicket;
  QPointer<MainViewModel> self(this);

  // Forget what the last step found.
  const RowList lights = SessionLights();
  m_batch->SetSessionFiles(nullptr);
  bool removed = false;
  for (const RowPtr& row : lights) {
    removed = removed || row->HasNinaData();
    row->SetNina(nullptr);
  }
  SetSessionFilesText(QString(QLatin1String("")));
  SetIsAskingSessionFiles(false);

  // No light frames: nothing to look for.
  if (lights.empty()) co_return;

  // The frames' folders, each once, searched on a worker thread. They are
  // taken from the paths' bytes: the folder a row shows turns a byte that is
  // not UTF-8 into U+FFFD and would name no folder on disk.
  std::vector<std::string> frameFolders;
  std::unordered_set<std::string_view> seen;
  for (const RowPtr& row : lights) {
    const std::string_view folder = FrameRow::FolderOf(row->Result().Path);
    if (folder.empty() || !seen.insert(folder).second) continue;
    frameFolders.emplace_back(folder);
  }
  // The work is a named object: GCC 12 miscompiles a std::function made from
  // a lambda as a temporary inside a co_await expression.
  std::function<std::vector<std::string>()> search = [frameFolders = std::move(frameFolders)] {
    return NinaSessionFiles::FindNear(frameFolders);
  };
  std::vector<std::string> folders = co_await OnWorkerAsync(m_workers, std::move(search));
  if (self == nullptr) co_return;
  if (SessionFilesHeld) co_await SessionFilesHeld();
  if (self == nullptr || ticket != m_sessionTicket) co_return;

  // The folders the user chose earlier, when they still exist.
  for (const QString& chosen : m_settings.NinaSessionFolders) {
    const std::string path = NativePaths::Encode(chosen);
    if (!FrameFiles::FolderExists(chosen) || std::find(folders.begin(), folders.end(), path) != folders.end()) continue;
    folders.push_back(path);
  }

  // Load the session files of the folders found, if any.
  if (!folders.empty()) {
    const int matched = co_await LoadSessionFilesAsync(std::move(folders), lights);
    if (self == nullptr || ticket != m_sessionTicket) co_return;
    if (matched > 0) co_return;
  }

  // The table was built with the records removed above; attaching new
  // ones would have rebuilt it, so without them it is rebuilt here.
  if (removed) RebuildSessions();
  if (m_settings.AskForSessionFiles) {
    SetSessionFilesText(kAskText);
    SetIsAskingSessionFiles(true);
  }
}

QCoro::Task<int> MainViewModel::LoadSessionFilesAsync(std::vector<std::string> folders, RowList lights) {
  const std::uint64_t ticket = m_sessionTicket;
  QPointer<MainViewModel> self(this);

  // The index is built on a worker thread and read-only from then on.
  std::function<std::shared_ptr<const NinaSessionFiles>()> load = [folders = std::move(folders)] {
    return std::make_shared<const NinaSessionFiles>(NinaSessionFiles::Load(folders));
  };
  std::shared_ptr<const NinaSessionFiles> index = co_await OnWorkerAsync(m_workers, std::move(load));
  if (self == nullptr) co_return 0;
  if (SessionFilesHeld) co_await SessionFilesHeld();
  // A scan or Clear during the wait: these lights are no longer the table's.
  if (self == nullptr || ticket != m_sessionTicket) co_return 0;

  // Each light's record, found once and attached below when any matched.
  std::vector<FrameRow::NinaImage> records(lights.size());
  int matched = 0;
  if (!index->IsEmpty()) {
    for (std::size_t i = 0; i < lights.size(); ++i) {
      const Engine::FrameResult& result = lights[i]->Result();
      records[i] = index->FindFrame(result.Path, result.Header.get(), result.DateObs);
      if (records[i] != nullptr) ++matched;
    }
  }
  if (matched == 0) co_return 0;

  // Some matched: attach them and rebuild the sessions table.
  m_batch->SetSessionFiles(index);
  for (std::size_t i = 0; i < lights.size(); ++i) lights[i]->SetNina(std::move(records[i]));
  RebuildSessions();
  SetIsAskingSessionFiles(false);
  SetSessionFilesText(AttachedText(matched, lights.size(), *index));
  co_return matched;
}

QCoro::Task<> MainViewModel::ChooseSessionFilesAsync() {
  if (!PickFolders) co_return;
  QPointer<MainViewModel> self(this);
  const QStringList picked = co_await PickFolders(kPickTitle);
  if (self == nullptr || picked.isEmpty()) co_return;

  std::vector<std::string> folders;
  folders.reserve(static_cast<std::size_t>(picked.size()));
  for (const QString& folder : picked) folders.push_back(NativePaths::Encode(folder));

  const std::uint64_t ticket = m_sessionTicket;
  const int matched = co_await LoadSessionFilesAsync(folders, SessionLights());
  // A scan or Clear overtook the choice: its outcome is unknown, so the
  // remembered folders and the banner stay as the newer state left them.
  if (self == nullptr || ticket != m_sessionTicket) co_return;

  if (matched >= 1) {
    // The banner already shows what was attached.
    m_settings.NinaSessionFolders = picked;
    m_settings.Save();
    co_return;
  }

  QStringList names;
  for (const std::string& folder : folders) names << LastComponent(folder);
  const QString joined = names.join(QStringLiteral(", "));
  // Read once more to tell "no files there" from "files of other frames";
  // rare, and the folders were just read, so on this thread.
  const bool noFiles = NinaSessionFiles::Load(folders).IsEmpty();
  SetSessionFilesText(noFiles ? QStringLiteral("No ImageMetaData or WeatherData files in ") + joined +
                                    QStringLiteral(". Choose the folders NINA saved the sessions to.")
                              : QStringLiteral("The session files in ") + joined +
                                    QStringLiteral(" are for other frames. Choose the folders of the sessions you "
                                                   "scanned."));
  SetIsAskingSessionFiles(true);
}

void MainViewModel::DismissSessionFiles() {
  SetSessionFilesText(QString(QLatin1String("")));
  SetIsAskingSessionFiles(false);
}

void MainViewModel::NeverAskSessionFiles() {
  if (m_settings.AskForSessionFiles) {
    m_settings.AskForSessionFiles = false;
    m_settings.Save();
    RaisePropertyChanged(QStringLiteral("AskForSessionFiles"));
  }
  DismissSessionFiles();
  SetStatus(QStringLiteral("Not asking about NINA session files again - Settings turns it back on."), false);
}

bool MainViewModel::AskForSessionFiles() const { return m_settings.AskForSessionFiles; }

void MainViewModel::SetAskForSessionFiles(bool value) {
  if (value == m_settings.AskForSessionFiles) return;
  m_settings.AskForSessionFiles = value;
  m_settings.Save();
  RaisePropertyChanged(QStringLiteral("AskForSessionFiles"));
}

AsyncCommand* MainViewModel::ChooseSessionFilesCommand() {
  return CommandOnce(m_chooseSessionFilesCommand,
                     [this] { return new AsyncCommand([this] { return ChooseSessionFilesAsync(); }, nullptr, this); });
}

Command* MainViewModel::DismissSessionFilesCommand() {
  return CommandOnce(m_dismissSessionFilesCommand,
                     [this] { return new Command([this] { DismissSessionFiles(); }, nullptr, this); });
}

Command* MainViewModel::NeverAskSessionFilesCommand() {
  return CommandOnce(m_neverAskSessionFilesCommand,
                     [this] { return new Command([this] { NeverAskSessionFiles(); }, nullptr, this); });
}

}  // namespace Brannic::App::ViewModels
