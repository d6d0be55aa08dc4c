#pragma once

// The real main view (MainView.qml) over a real main view model in fresh
// per-user folders, pointed at the fake service, in an offscreen window:
// frames of tools/fixtures/gen_upload_view.py scanned, the Upload surface
// shown; sign-in goes through the token box with an API token the fake
// issued (the secret store is tools/with-keyring.sh's).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointF>
#include <QQuickItem>
#include <QQuickView>
#include <QString>

#include <nlohmann/json.hpp>

#include "service_integration/FakeService.h"
#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {

class UploadViewTest : public testing::Test {
 protected:
  using MainViewModel = Brannic::App::ViewModels::MainViewModel;
  using BatchGroupRow = Brannic::App::ViewModels::BatchGroupRow;

  void SetUp() override;
  void TearDown() override;

  static FakeService& Fake() { return FakeService::Get(); }
  MainViewModel& Vm() { return *m_vm; }
  QQuickItem* Root() { return m_view->rootObject(); }

  // Scans the fixture frames and shows the Upload surface; with
  // `closeGuide` the table gets the whole width (every column in view).
  void ScanAndShowUpload(bool closeGuide = true);
  // Queues the three list answers (locations as given).
  void AnswerLists(const nlohmann::json& locations);
  // An API token the fake issued and accepts.
  std::string IssueToken();
  // Signs in through "Trouble signing in?", the token box and "Use token".
  void SignInThroughTokenBox();

  // The one visible item named `name` (fails the test when there is none).
  QQuickItem* Named(const char* name);
  // Every item named `name` under `under` (the view), visible or not.
  std::vector<QQuickItem*> AllNamed(const char* name, QQuickItem* under = nullptr);
  // Every item of the visual tree under `under`, itself first.
  static std::vector<QQuickItem*> Items(QQuickItem* under);
  // The cell item named `name` that shows `row`.
  QQuickItem* CellOf(const char* name, const BatchGroupRow& row);
  // The visible table cell (a GridCell) at table row `row` of declared column `column`.
  QQuickItem* GridCellAt(int row, int column);
  static bool Shown(const QQuickItem* item);
  // Types `text` (ASCII) into the focused control, key by key.
  void Type(const QString& text);
  void Click(QQuickItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void ClickAt(QPointF scene, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Spins the event loop until `done` holds (at most 20 s); false when it
  // never did.
  static bool WaitUntil(const std::function<bool()>& done);
  // Lets bindings and a frame settle.
  void Settle();
  // The row of the Upload tab whose group was made for `target`.
  std::shared_ptr<BatchGroupRow> RowOf(const QString& target);

  UserFolders m_folders;
  Brannic::App::AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
  std::unique_ptr<QQuickView> m_view;
};

}  // namespace Corvane::Test
