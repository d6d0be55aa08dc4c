/*
 * Drives the real main view with synthetic mouse and key events and gives the tests ways to find
 * what is on screen. SetUp builds the view model first and the QML view over it, and TearDown
 * takes them apart in the opposite order. A test queues the fake's answers, scans or signs in,
 * then looks items up by object name and clicks them, with a short spin of the event loop after a
 * click so that bindings catch up. Answers must be queued before signing in, because the sign-in
 * helper waits for locations to arrive. A lookup that finds nothing records a failure and still
 * returns a usable item or row, so the test runs on instead of dereferencing null.
 */
#include "tests/uploadview/UploadViewFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "service/ClientIdentity.h"
#include "storage/SyncSettings.h"
#include "viewmodels/BatchViewModel.h"

namespace Corvane::Test {

using nlohmann::json;

namespace {

// One request to the fake outside its control paths, as a browser would.
QByteArray Fetch(const QString& url, const QByteArray& postBody = {}) {
  // Blocks in a local event loop until the reply finishes. A failed request emits finished too, so
  // the caller then gets whatever body there was, possibly none. The manager owns the reply and
  // dies on return, so the body has to be read out before that.
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = postBody.isEmpty() ? network.get(request) : network.post(request, postBody);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  const QByteArray body = reply->readAll();
  reply->deleteLater();
  return body;
}

}  // namespace

void UploadViewTest::SetUp() {
  // The fake is cleared and the server override set before the view model exists, so anything the
  // model looks up while it is built already points at the fake.
  Fake().Reset();
  Brannic::App::Sync::ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));
  Brannic::App::Sync::SyncSettings::SetServerOverride(Fake().BaseUrl());
  m_settings.ShowWelcome = false;
  m_settings.KeepScans = false;
  m_vm = std::make_unique<MainViewModel>(m_settings);
  m_view = std::make_unique<QQuickView>();
  m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
  // Initial properties only count when the root object is created, which setSource does, so this
  // has to come before it.
  m_view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(m_vm.get())}});
  m_view->setResizeMode(QQuickView::SizeRootObjectToView);
  m_view->resize(1400, 820);
  m_view->setSource(QUrl(QStringLiteral("qrc:/Corvane/Views/MainView.qml")));
  // A failed assertion leaves SetUp and skips the test body, but TearDown still runs on whatever
  // was built.
  ASSERT_EQ(m_view->status(), QQuickView::Ready) << m_view->errors().value(0).toString().toStdString();
  m_view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
}

void UploadViewTest::TearDown() {
  // The QML side holds a plain pointer to the view model, so the view goes first. Workers are
  // joined before the model they may use is destroyed, and the override is lifted last, when no
  // worker is left to see it change.
  m_view.reset();
  if (m_vm) m_vm->JoinWorkers();
  m_vm.reset();
  Brannic::App::Sync::SyncSettings::SetServerOverride(std::nullopt);
}

void UploadViewTest::ScanAndShowUpload(bool closeGuide) {
  if (closeGuide) m_vm->CloseGuideCommand()->execute();
  m_vm->SetFolderPath(QStringLiteral(CORVANE_FIXTURE_DIR "/upload_view"));
  m_vm->SetScanSubfolders(true);
  // Runs the event loop until the coroutine is done. The groups are still waited for afterwards,
  // and the fixture folder must yield exactly three. A failure here leaves only this method, so
  // the calling test carries on.
  QCoro::waitFor(m_vm->ScanAsync());
  ASSERT_TRUE(WaitUntil([this] { return !m_vm->IsRunning() && m_vm->Batch()->Groups().size() == 3; }))
      << m_vm->StatusText().toStdString();
  m_vm->ShowUpload();
  Settle();
}

void UploadViewTest::AnswerLists(const json& locations) {
  // nlohmann turns a brace list made of string-led pairs into an object and other lists into an
  // array. The outer braces therefore make an array of one record; without them a bare object
  // would be sent.
  const json equipments = {{{"id", 9},
                            {"name", "RedCat rig"},
                            {"telescope", "RedCat 51"},
                            {"camera", "ZWO ASI2600MC Pro"},
                            {"focalLength", 250},
                            {"pixelSize", 3.76}}};
  const json projects = {{{"id", 3}, {"name", "Veil"}}, {{"id", 4}, {"name", "Cygnus wall"}, {"collaboration", true}}};
  Fake().Answer(json::array({
      {{"path", "/api/v1/list/locations"}, {"json", {{"success", true}, {"locations", locations}}}, {"times", 10}},
      {{"path", "/api/v1/list/equipments"}, {"json", {{"success", true}, {"equipments", equipments}}}, {"times", 10}},
      {{"path", "/api/v1/list/projects"}, {"json", {{"success", true}, {"projects", projects}}}, {"times", 10}},
  }));
}

std::string UploadViewTest::IssueToken() {
  const QString page = QString::fromUtf8(Fetch(Fake().BaseUrl() + QStringLiteral("/desktop-auth?state=view")));
  // The page carries a one-time token, which the second request trades for the API token. Without
  // a match the captured text is empty, and a reply lacking "apiToken" then makes at() throw,
  // which fails the test.
  const QString once = QRegularExpression(QStringLiteral("token=([A-Za-z0-9_-]+)")).match(page).captured(1);
  const json exchanged =
      json::parse(Fetch(Fake().BaseUrl() + QStringLiteral("/api/auth/exchange"),
                        QByteArray::fromStdString(json{{"token", once.toStdString()}}.dump())));
  return exchanged.at("apiToken").get<std::string>();
}

void UploadViewTest::SignInThroughTokenBox() {
  const std::string token = IssueToken();
  Click(Named("troubleButton"));
  // The token box has to be on screen before the next lookup, since Named accepts only visible
  // items.
  Settle();
  auto* input = Named("tokenInput");
  Click(input);
  Type(QString::fromStdString(token));
  Settle();
  Click(Named("useTokenButton"));
  // Waits for the lists as well as the sign-in. AnswerLists must have queued at least one
  // location, or this runs into the time limit even when the token was accepted.
  ASSERT_TRUE(WaitUntil([this] { return m_vm->Publish()->IsSignedIn() && !m_vm->Publish()->Locations().empty(); }))
      << m_vm->Publish()->AccountStatus().toStdString();
  Settle();
}

bool UploadViewTest::Shown(const QQuickItem* item) {
  // Opacity is stored per item and not passed down, so a child at opacity 1 under a parent at 0 is
  // found hidden only by climbing. Clipping and scrolling are not looked at. A null item skips the
  // loop and counts as not shown.
  for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
    if (!at->isVisible() || at->opacity() == 0) return false;
  }
  return item != nullptr;
}

std::vector<QQuickItem*> UploadViewTest::Items(QQuickItem* under) {
  // The visual tree: the tables' and lists' delegates have no QObject parent
  // in it.
  std::vector<QQuickItem*> items;
  // A stack, so a parent comes before its children and the last child before its earlier siblings.
  // Lookups that return the first match follow this order.
  std::vector<QQuickItem*> open{under};
  while (!open.empty()) {
    QQuickItem* item = open.back();
    open.pop_back();
    items.push_back(item);
    for (QQuickItem* child : item->childItems()) open.push_back(child);
  }
  return items;
}

std::vector<QQuickItem*> UploadViewTest::AllNamed(const char* name, QQuickItem* under) {
  std::vector<QQuickItem*> found;
  for (QQuickItem* item : Items(under != nullptr ? under : Root()))
    if (item->objectName() == QLatin1String(name)) found.push_back(item);
  return found;
}

QQuickItem* UploadViewTest::Named(const char* name) {
  for (QQuickItem* item : AllNamed(name)) {
    if (Shown(item)) return item;
  }
  ADD_FAILURE() << "no visible item named " << name;
  return Root();
}

QQuickItem* UploadViewTest::CellOf(const char* name, const BatchGroupRow& row) {
  // A cell reused for another row keeps its items: the one whose cell is
  // shown and holds `row` is the row's.
  for (QQuickItem* item : AllNamed(name)) {
    // Climbs to the nearest ancestor that has a rowObject and judges by that one alone. The row is
    // compared by address, so it must be the very object the model holds, not an equal one.
    for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
      const QVariant held = at->property("rowObject");
      if (!held.isValid()) continue;
      if (held.value<QObject*>() == &row && Shown(at)) return item;
      break;
    }
  }
  ADD_FAILURE() << "no " << name << " shows the row of " << row.TargetLabel().toStdString();
  return Root();
}

QQuickItem* UploadViewTest::GridCellAt(int row, int column) {
  QQuickItem* grid = Named("BatchGrid");
  for (QQuickItem* item : Items(grid)) {
    const QVariant r = item->property("row");
    const QVariant c = item->property("logicalColumn");
    // The validity checks matter because an invalid QVariant converts to 0: without them an item
    // lacking these properties would pass for the cell at row 0, column 0.
    if (r.isValid() && c.isValid() && item->property("rowSelected").isValid() && r.toInt() == row &&
        c.toInt() == column && Shown(item))
      return item;
  }
  ADD_FAILURE() << "no cell at " << row << ", " << column;
  return grid;
}

void UploadViewTest::Click(QQuickItem* item, Qt::KeyboardModifiers modifiers) {
  // The middle of the item in scene coordinates, which are also the window's: an item 40 by 20
  // placed at (100, 50) is clicked at (120, 60).
  ClickAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)), modifiers);
}

void UploadViewTest::ClickAt(QPointF scene, Qt::KeyboardModifiers modifiers) {
  QTest::mouseClick(m_view.get(), Qt::LeftButton, modifiers, scene.toPoint());
  Settle();
}

bool UploadViewTest::WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tried before the clock, so one that already holds returns without spinning
  // the loop. It runs again about every 10 ms and should have no side effects.
  while (!done()) {
    if (clock.elapsed() > 20000) return false;
    QTest::qWait(10);
  }
  return true;
}

void UploadViewTest::Type(const QString& text) {
  // Keys go to the window and from there to the item with focus, so the caller clicks the field
  // first. Characters outside Latin-1 would arrive as 0.
  for (const QChar c : text) QTest::keyClick(m_view.get(), c.toLatin1());
}

void UploadViewTest::Settle() { QTest::qWait(60); }

std::shared_ptr<UploadViewTest::BatchGroupRow> UploadViewTest::RowOf(const QString& target) {
  for (const auto& row : m_vm->Batch()->Groups()) {
    // Matches the original target, so a row is still found after its target was edited. The
    // fallback below needs at least one group, so scan first.
    if (row->OriginalTarget() == target) return row;
  }
  ADD_FAILURE() << "no row of " << target.toStdString();
  return m_vm->Batch()->Groups().front();
}

}  // namespace Corvane::Test
