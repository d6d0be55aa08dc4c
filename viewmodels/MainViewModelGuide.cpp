// The getting-started guide on the main view model: its five steps, their
// refresh (coalesced per burst of changes) and the panel's commands.

#include <algorithm>

#include "storage/FrameFiles.h"
#include "viewmodels/FireAndForget.h"
#include "viewmodels/MainViewModel.h"

namespace Brannic::App::ViewModels {

namespace {

// Step 1's button: the frames surface, then the view's folder browser. A
// coroutine of its own rather than a lambda, whose captures would not outlive
// the first suspension safely.
QCoro::Task<> BrowseStepAsync(MainViewModel* owner) {
  owner->ShowFrames();
  if (owner->BrowseFolders) co_await owner->BrowseFolders();
}

}  // namespace

QList<QObject*> MainViewModel::GuideStepObjects() const {
  QList<QObject*> steps;
  for (GuideStep* step : m_guideSteps) {
    if (step != nullptr) steps << step;
  }
  return steps;
}

bool MainViewModel::GuideRefreshQueued() const { return m_guideRefresh != nullptr && m_guideRefresh->IsQueued(); }

void MainViewModel::SetGuideVisible(bool value) { Set(m_guideVisible, value, KnownProperty::GuideVisible); }

void MainViewModel::StartGuide() {
  // The steps with their titles and commands.
  auto* browse = new AsyncCommand([this] { return BrowseStepAsync(this); }, {}, nullptr);
  auto* scan = new Command(
      [this] {
        ShowFrames();
        ScanCommand()->execute();
      },
      {}, nullptr);
  auto* signIn = new Command(
      [this] {
        ShowUpload();
        if (Guide.SignIn) Guide.SignIn();
      },
      {}, nullptr);
  auto* match = new Command(
      [this] {
        if (!m_isUploadSurface) ShowUpload();
        else if (Guide.RevealNextRow) Guide.RevealNextRow();
      },
      {}, nullptr);
  auto* upload = new Command(
      [this] {
        ShowUpload();
        if (Guide.Upload) Guide.Upload();
      },
      {}, nullptr);
  // The five steps, in the order the user takes them.
  m_guideSteps = {new GuideStep(1, QStringLiteral("Choose your session folders"), browse, this),
                  new GuideStep(2, QStringLiteral("Scan the frames"), scan, this),
                  new GuideStep(3, QStringLiteral("Sign in to Corvane"), signIn, this),
                  new GuideStep(4, QStringLiteral("Match locations and equipment"), match, this),
                  new GuideStep(5, QStringLiteral("Upload"), upload, this)};
  // Shown as the settings say.
  SetGuideVisible(m_settings.ShowGettingStarted);
  // Changes of this view model that move a step, and every change of the
  // account and of the Upload tab.
  m_guideRefresh = new CoalescedRefresh([this] { RefreshGuide(); }, this);
  LinkGuide();
  connect(this, &ObservableObject::propertyChanged, this,
          [this](ObservableObject*, const PropertyChangedNotice& notice) {
            static const QString kWatched[] = {KnownPropertyName(KnownProperty::FolderPath),
                                               KnownPropertyName(KnownProperty::IsRunning), QStringLiteral("HasFrames"),
                                               KnownPropertyName(KnownProperty::IsUploadSurface)};
            const QString& name = notice->PropertyName();
            if (std::find(std::begin(kWatched), std::end(kWatched), name) != std::end(kWatched)) QueueGuideRefresh();
          });
  // The steps' first state.
  RefreshGuide();
}

void MainViewModel::LinkGuide() {
  Guide.Facts = [this] {
    GuidePeerFacts peers;
    peers.SignedIn = m_publish->IsSignedIn();
    peers.AccountStatus = m_publish->AccountStatus();
    peers.Groups = static_cast<int>(m_batch->Groups().size());
    peers.Ready = m_batch->ReadyCount();
    peers.IsUploading = m_batch->IsUploading();
    peers.UploadButtonText = m_batch->UploadButtonText();
    if (const BatchGroupRowPtr row = NextRowToFix()) peers.NextRowToFix = GuideRowToFix{row->Group()->Target, row->Flag()};
    return peers;
  };
  Guide.SignIn = [this] {
    Command* signIn = m_publish->SignInCommand();
    if (signIn->CanExecute()) signIn->execute();
  };
  Guide.RevealNextRow = [this] {
    const BatchGroupRowPtr row = NextRowToFix();
    if (row != nullptr && RevealBatchRow) RevealBatchRow(row);
  };
  Guide.Upload = [this] {
    // Its test covers a run in progress too.
    AsyncCommand* upload = m_batch->UploadReadyCommand();
    if (upload->CanExecute()) upload->execute();
  };
  const auto queue = [this] { QueueGuideRefresh(); };
  connect(m_publish, &ObservableObject::propertyChanged, this, queue);
  connect(m_batch, &ObservableObject::propertyChanged, this, queue);
}

BatchGroupRowPtr MainViewModel::NextRowToFix() const {
  for (const BatchGroupRowPtr& row : m_batch->Groups()) {
    if (!row->Flag().isEmpty()) return row;
  }
  return nullptr;
}

void MainViewModel::QueueGuideRefresh() {
  if (m_guideRefresh != nullptr) m_guideRefresh->Queue();
}

GuideFacts MainViewModel::CollectGuideFacts() const {
  GuideFacts facts;
  facts.Folders = static_cast<int>(FrameFiles::SplitFolders(m_folderPath).size());
  facts.HasRows = !m_allRows.empty();
  for (const RowPtr& row : m_allRows) {
    if (row->IsLight() && row->IsReadable()) ++facts.Lights;
    if (row->IsSynced()) facts.Sent = true;
  }
  facts.IsRunning = m_isRunning;
  facts.IsUploadSurface = m_isUploadSurface;
  if (Guide.Facts) facts.Peers = Guide.Facts();
  return facts;
}

void MainViewModel::RefreshGuide() {
  if (std::any_of(m_guideSteps.begin(), m_guideSteps.end(), [](GuideStep* s) { return s == nullptr; })) return;
  const auto states = ComputeGuideSteps(CollectGuideFacts());
  int done = 0;
  GuideStep* current = nullptr;
  for (std::size_t i = 0; i < m_guideSteps.size(); ++i) {
    GuideStep* step = m_guideSteps[i];
    step->SetIsDone(states[i].Done);
    step->SetDetail(states[i].Detail);
    step->SetActionText(states[i].ActionText);
    if (states[i].Done) ++done;
    else if (current == nullptr) current = step;
  }
  // The current step is the first not done, whatever the order the others
  // were done in; the progress counts every done step.
  for (GuideStep* step : m_guideSteps) step->SetIsCurrent(step == current);
  Set(m_guideComplete, current == nullptr, KnownProperty::GuideComplete);
  Set(m_guideProgress,
      current == nullptr ? QStringLiteral("All done")
                         : QString::number(done) + QStringLiteral(" of ") + QString::number(kGuideStepCount),
      KnownProperty::GuideProgress);
}

void MainViewModel::ToggleGuide() {
  // Hiding with "?" or F1 lasts for this run only.
  if (m_guideVisible && !m_guideCollapsed) SetGuideVisible(false);
  else OpenGuide();
}

void MainViewModel::OpenGuide() {
  SetGuideVisible(true);
  Set(m_guideCollapsed, false, KnownProperty::GuideCollapsed);
  if (!m_settings.ShowGettingStarted) {
    m_settings.ShowGettingStarted = true;
    m_settings.Save();
  }
  RefreshGuide();
}

void MainViewModel::CloseGuide() {
  SetGuideVisible(false);
  m_settings.ShowGettingStarted = false;
  m_settings.Save();
}

void MainViewModel::CollapseGuide() { Set(m_guideCollapsed, !m_guideCollapsed, KnownProperty::GuideCollapsed); }

Command* MainViewModel::ToggleGuideCommand() {
  return CommandOnce(m_toggleGuideCommand, [this] { return new Command([this] { ToggleGuide(); }, {}, this); });
}

Command* MainViewModel::CloseGuideCommand() {
  return CommandOnce(m_closeGuideCommand, [this] { return new Command([this] { CloseGuide(); }, {}, this); });
}

Command* MainViewModel::CollapseGuideCommand() {
  return CommandOnce(m_collapseGuideCommand, [this] { return new Command([this] { CollapseGuide(); }, {}, this); });
}

}  // namespace Brannic::App::ViewModels
