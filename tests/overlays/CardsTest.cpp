// The cards: settings writing through and following a running scan, the
// new-location form against the fake service, the Add-multiple picker on a
// folder tree, the welcome's choice and the crash card's copy button.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include "overlays/OverlayFixture.h"
#include "storage/CrashReports.h"
#include "storage/SyncPaths.h"
#include "support/TestSupport.h"

namespace Corvane::Test {
namespace {

namespace fs = std::filesystem;
using Brannic::App::AppSettings;
using nlohmann::json;

// A folder of frame files (empty files: the picker counts names).
void Frames(const fs::path& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) std::ofstream(folder / ("light_" + std::to_string(i) + ".fits")) << "x";
}

bool Enabled(QQuickItem* item) { return item->isEnabled(); }

// --- Settings ----------------------------------------------------------------------------------

class SettingsCardTest : public OverlayTest {};

TEST_F(SettingsCardTest, EachTickIsStoredAtOnce) {
  Start();
  Click("SettingsButton");
  ASSERT_TRUE(Shown("SettingsOverlay"));
  // The server section shows only for another server than the standard one.
  EXPECT_FALSE(Item("ServerSection")->isVisible());
  struct Case {
    const char* check;
    const char* key;
  };
  const Case cases[] = {{"MeasureStarsCheck", "MeasureStars"},
                        {"AskSessionFilesCheck", "AskForSessionFiles"},
                        {"KeepScansCheck", "KeepScans"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    ASSERT_TRUE(Item(c.check)->property("checked").toBool());
    Click(c.check);
    EXPECT_FALSE(Item(c.check)->property("checked").toBool());
    EXPECT_EQ(StoredSetting(c.key), "false\n");
    Click(c.check);
    EXPECT_EQ(StoredSetting(c.key), "true\n");
  }
}

TEST_F(SettingsCardTest, ARunningScanDisablesExactlyThreeControlsAndDeleteAsksOverTheCard) {
  // One real frame, held before it is handed over so the scan keeps running.
  TempDir frames;
  fs::copy_file(fs::path(CORVANE_FIXTURE_DIR) / "bitpix16.fits", frames.Path() / "light.fits");
  Start();
  std::atomic<bool> release{false};
  m_vm->BeforeFrameHandedOver = [&release](const std::string&) {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  Click("SettingsButton");
  m_vm->SetFolderPath(QString::fromStdString(frames.Path().string()));
  m_vm->ScanCommand()->execute();
  ASSERT_TRUE(OverlayView::WaitFor([this] { return m_vm->IsRunning(); }));
  m_view->Settle();
  struct Control {
    const char* name;
    bool whileRunning;
  };
  const Control controls[] = {{"MeasureStarsCheck", false},
                              {"AskSessionFilesCheck", true},
                              {"KeepScansCheck", false},
                              {"DeleteStoredScansButton", false},
                              {"CloseSettingsButton", true}};
  for (const Control& c : controls) EXPECT_EQ(Enabled(Item(c.name)), c.whileRunning) << c.name;
  release = true;
  ASSERT_TRUE(OverlayView::WaitFor([this] { return !m_vm->IsRunning(); }));
  ASSERT_TRUE(OverlayView::WaitFor([this] { return m_vm->CanDeleteStoredScans(); }));
  m_view->Settle();
  for (const Control& c : controls) EXPECT_TRUE(Enabled(Item(c.name))) << c.name;

  const std::string db = QDir(Brannic::App::Sync::SyncPaths::LocalDirectory()).filePath("scans.db").toStdString();
  const std::string countRows =
      "import os, sqlite3, sys\n"
      "if not os.path.exists(sys.argv[1]): print(0); sys.exit()\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "tables = [r[0] for r in c.execute(\"select name from sqlite_master where type='table'\")]\n"
      "print(sum(c.execute('select count(*) from \"%s\"' % t).fetchone()[0] for t in tables))\n";
  m_vm->JoinWorkers();
  ASSERT_NE(RunPython(countRows, {db}), "0\n");

  Click("DeleteStoredScansButton");
  EXPECT_TRUE(Shown("ConfirmOverlay"));
  EXPECT_TRUE(Shown("SettingsOverlay"));
  EXPECT_EQ(Text("ConfirmTitle"), "Delete the stored scans?");
  EXPECT_EQ(Item("ConfirmButton")->property("variant").toString(), "danger");
  Click("ConfirmButton");
  EXPECT_FALSE(Shown("ConfirmOverlay"));
  EXPECT_TRUE(Shown("SettingsOverlay"));
  m_vm->JoinWorkers();
  EXPECT_EQ(RunPython(countRows, {db}), "0\n");
}

TEST_F(SettingsCardTest, AServerAddressWithUserInformationShowsMasked) {
  const QByteArray saved = qgetenv("CORVANE_BASE_URL");
  qputenv("CORVANE_BASE_URL", "https://ann:s3cret@corvane.example.org/");
  Start();
  if (saved.isEmpty()) qunsetenv("CORVANE_BASE_URL");
  else qputenv("CORVANE_BASE_URL", saved);
  Click("SettingsButton");
  EXPECT_TRUE(Item("ServerSection")->isVisible());
  const QString note = Text("ServerNote");
  EXPECT_TRUE(note.startsWith("Using ")) << note.toStdString();
  EXPECT_TRUE(note.contains("corvane.example.org")) << note.toStdString();
  EXPECT_FALSE(note.contains("s3cret")) << note.toStdString();
  EXPECT_FALSE(note.contains("ann:")) << note.toStdString();
}

TEST_F(SettingsCardTest, TheConfirmationFollowsItsDestructiveFlagLive) {
  Start();
  for (const bool destructive : {true, false, true}) {
    SCOPED_TRACE(destructive);
    m_vm->RequestConfirm(QStringLiteral("Title"), QStringLiteral("<b>not bold</b>"), [] {}, QStringLiteral("Go"),
                         destructive);
    m_view->Settle();
    EXPECT_EQ(Item("ConfirmButton")->property("variant").toString(), destructive ? "danger" : "accent");
    EXPECT_EQ(Item("ConfirmMessage")->property("textFormat").toInt(), int(Qt::PlainText));
  }
}

// --- New location ------------------------------------------------------------------------------

class NewLocationCardTest : public OverlayTest {
 protected:
  NewLocationCardTest() {
    m_account.LocationList = {};
    m_account.SignIn(QStringLiteral("ann"));
    AddFrames("M45", 4, Joined(kLongRig, kNamedSite));
    Rebuild();
    Start();
    BindNewLocationToFixture();
    m_batch->OpenNewLocation({RowOf("M45")});
    m_view->Settle();
  }
  // Replaces a text box's text as the user would: click, select all, type.
  void Fill(const char* box, const char* text) {
    m_view->Click(Item(box));
    m_view->Key(Qt::Key_A, Qt::ControlModifier);
    m_view->Key(Qt::Key_Delete);
    m_view->Type(QString::fromUtf8(text));
  }
  static json LocationAnswer(qint64 id, const char* name, double delay = 0) {
    json answer = {{"path", kLocationsPath},
                   {"method", "POST"},
                   {"json", {{"success", true}, {"location", {{"id", id}, {"name", name}}}}}};
    if (delay > 0) answer["delay"] = delay;
    return answer;
  }
};

TEST_F(NewLocationCardTest, BadCoordinatesShowTheRedErrorLineAndCreateNothing) {
  ASSERT_TRUE(Shown("NewLocationOverlay"));
  EXPECT_FALSE(Item("NewLocationError")->isVisible());
  EXPECT_FALSE(Item("NewLocationFound")->isVisible());
  struct Case {
    const char* latitude;
    const char* longitude;
    const char* elevation;
  };
  const Case cases[] = {{"95", "18.02", ""},  {"-91", "18.02", ""}, {"12 60", "18.02", ""},
                        {"-23.46", "nan", ""}, {"-23.46", "18.02", "abc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.latitude) + " / " + c.longitude + " / " + c.elevation);
    Fill("NewLocationNameBox", "Windhoek");
    Fill("NewLocationLatitudeBox", c.latitude);
    Fill("NewLocationLongitudeBox", c.longitude);
    Fill("NewLocationElevationBox", c.elevation);
    Click("CreateLocationButton");
    QQuickItem* error = Item("NewLocationError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(Text("NewLocationError").isEmpty());
    EXPECT_EQ(error->property("color").value<QColor>(), QColor("#F85149"));
    EXPECT_TRUE(Shown("NewLocationOverlay"));
  }
  EXPECT_TRUE(RequestsTo(kLocationsPath).empty());
}

TEST_F(NewLocationCardTest, DegreesMinutesSecondsAreSentAsDecimalsAndTheRowsGetTheLocation) {
  Fake().Answer(LocationAnswer(21, "Windhoek"));
  Fill("NewLocationNameBox", "Windhoek");
  Fill("NewLocationLatitudeBox", "23 27 36 S");
  Fill("NewLocationLongitudeBox", "18 01 12 E");
  Fill("NewLocationElevationBox", "");
  Click("CreateLocationButton");
  ASSERT_TRUE(UploadTabEditsTest::WaitUntil([this] { return !m_batch->IsCreatingLocation(); }));
  m_view->Settle();
  const auto sent = RequestsTo(kLocationsPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_DOUBLE_EQ(sent[0]["json"]["latitude"].get<double>(), -23.46);
  EXPECT_DOUBLE_EQ(sent[0]["json"]["longitude"].get<double>(), 18.02);
  EXPECT_FALSE(Shown("NewLocationOverlay"));
  ASSERT_NE(RowOf("M45")->SelectedLocation(), nullptr);
  EXPECT_EQ(RowOf("M45")->SelectedLocation()->Id, 21);
}

TEST_F(NewLocationCardTest, DuringASlowCreationFindAndCreateAreDisabledAndCancelWorks) {
  Fake().Answer(LocationAnswer(21, "Windhoek", 1.5));
  Fill("NewLocationLatitudeBox", "-23.46");
  Fill("NewLocationLongitudeBox", "18.02");
  Click("CreateLocationButton");
  ASSERT_TRUE(m_batch->IsCreatingLocation());
  m_view->Settle();
  EXPECT_FALSE(Enabled(Item("FindLocationButton")));
  EXPECT_FALSE(Enabled(Item("CreateLocationButton")));
  EXPECT_TRUE(Enabled(Item("CancelNewLocationButton")));
  Click("CancelNewLocationButton");
  EXPECT_FALSE(Shown("NewLocationOverlay"));
  ASSERT_TRUE(UploadTabEditsTest::WaitUntil([this] { return !m_batch->IsCreatingLocation(); }));
}

// --- Add multiple folders ----------------------------------------------------------------------

class FolderPickerCardTest : public OverlayTest {
 protected:
  FolderPickerCardTest() {
    m_root = m_tree.Path() / "sessions";
    Frames(m_root / "2025-09-14 M31", 3);
    Frames(m_root / "2025-09-15 M42", 1);
    Frames(m_root / "2025-10-02 NGC 7000", 2);
    Frames(m_root / "odd;name", 1);
    m_settings.MultiFolderRoot = QString::fromStdString(m_root.string());
    Start();
  }
  void Open() {
    Click("AddMultipleButton");
    ASSERT_TRUE(OverlayView::WaitFor([this] {
      return Shown("FolderPickerOverlay") && !m_vm->FolderPicker()->IsListing() &&
             !m_vm->FolderPicker()->AllFolders().empty();
    }));
    m_view->Settle();
  }
  int ListCount() const { return Item("FolderPickerList")->property("count").toInt(); }
  QQuickItem* FocusItem() const { return m_view->Window()->activeFocusItem(); }
  std::vector<QString> Ticked() const {
    std::vector<QString> ticked;
    for (const auto& choice : m_vm->FolderPicker()->AllFolders())
      if (choice->IsChecked()) ticked.push_back(choice->RelativePath());
    return ticked;
  }
  bool ListHasFocus() const {
    QQuickItem* list = Item("FolderPickerList");
    return FocusItem() != nullptr && (FocusItem() == list || list->isAncestorOf(FocusItem()));
  }

  TempDir m_tree;
  fs::path m_root;
};

TEST_F(FolderPickerCardTest, OpensOnTheFirstRowAndTicksByKeysChecksAndButtons) {
  Open();
  EXPECT_EQ(ListCount(), 4);
  EXPECT_TRUE(ListHasFocus());
  EXPECT_EQ(m_vm->FolderPicker()->Folders()->Items()[0]->FrameLabel(), "3 frames");
  EXPECT_EQ(Text("FolderPickerSummary"), "Nothing selected");
  EXPECT_FALSE(Enabled(Item("AddFoldersButton")));

  // Enter with nothing ticked does nothing.
  m_view->Key(Qt::Key_Return);
  EXPECT_TRUE(Shown("FolderPickerOverlay"));
  // Space ticks the selection; Shift+Down extends it; Space again: not all
  // ticked, so both are ticked; once more unticks both.
  m_view->Key(Qt::Key_Space);
  EXPECT_EQ(Ticked(), (std::vector<QString>{"2025-09-14 M31"}));
  m_view->Key(Qt::Key_Down, Qt::ShiftModifier);
  m_view->Key(Qt::Key_Space);
  EXPECT_EQ(Ticked(), (std::vector<QString>{"2025-09-14 M31", "2025-09-15 M42"}));
  EXPECT_EQ(Text("FolderPickerSummary"), "2 folders · 4 frames");
  m_view->Key(Qt::Key_Space);
  EXPECT_TRUE(Ticked().empty());

  // Space on a row's check box ticks that row alone.
  QQuickItem* list = Item("FolderPickerList");
  QQuickItem* third = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, third), Q_ARG(int, 2));
  ASSERT_NE(third, nullptr);
  QQuickItem* tick = third->findChild<QQuickItem*>("FolderTick");
  m_view->Click(tick);
  EXPECT_EQ(Ticked(), (std::vector<QString>{"2025-10-02 NGC 7000"}));
  ASSERT_EQ(FocusItem(), tick);
  m_view->Key(Qt::Key_Space);
  EXPECT_TRUE(Ticked().empty());
  m_view->Key(Qt::Key_Space);
  EXPECT_EQ(Ticked(), (std::vector<QString>{"2025-10-02 NGC 7000"}));

  // Enter adds the ticked folders.
  m_view->Click(OverlayView::Centre(third));
  m_view->Key(Qt::Key_Return);
  EXPECT_FALSE(Shown("FolderPickerOverlay"));
  EXPECT_EQ(m_vm->FolderPath().toStdString(), (m_root / "2025-10-02 NGC 7000").string());
}

TEST_F(FolderPickerCardTest, TheFilterNarrowsTicksShownMovesDownAndEscCloses) {
  Open();
  m_view->Click(Item("FolderPickerFilter"));
  m_view->Type(QStringLiteral("2025-09"));
  EXPECT_EQ(ListCount(), 2);
  Click("TickShownButton");
  EXPECT_EQ(Ticked(), (std::vector<QString>{"2025-09-14 M31", "2025-09-15 M42"}));
  Click("ClearShownButton");
  EXPECT_TRUE(Ticked().empty());

  // Down from the filter box selects the first row and focuses it.
  m_view->Click(Item("FolderPickerFilter"));
  m_view->Key(Qt::Key_Down);
  EXPECT_TRUE(ListHasFocus());
  EXPECT_EQ(Item("FolderPickerList")->property("currentIndex").toInt(), 0);

  // A filter that matches nothing: an empty list, "Tick shown" ticks nothing,
  // Down keeps the focus in the filter box.
  m_view->Click(Item("FolderPickerFilter"));
  m_view->Type(QStringLiteral("zzz"));
  EXPECT_EQ(ListCount(), 0);
  Click("TickShownButton");
  EXPECT_TRUE(Ticked().empty());
  m_view->Click(Item("FolderPickerFilter"));
  m_view->Key(Qt::Key_Down);
  EXPECT_EQ(FocusItem(), Item("FolderPickerFilter"));

  // Esc while typing in the filter closes the picker; the filter stays.
  m_view->Key(Qt::Key_Escape);
  EXPECT_FALSE(Shown("FolderPickerOverlay"));
  EXPECT_EQ(m_vm->FolderPicker()->Filter(), "2025-09zzz");
}

TEST_F(FolderPickerCardTest, FoldersWhoseNameHoldsASemicolonAreLeftOut) {
  const QString before = QStringLiteral("/old/folder");
  m_vm->SetFolderPath(before);
  const bool subfolders = m_vm->ScanSubfolders();
  Open();
  m_view->Click(Item("FolderPickerFilter"));
  m_view->Type(QStringLiteral("odd"));
  Click("TickShownButton");
  Click("AddFoldersButton");
  EXPECT_FALSE(Shown("FolderPickerOverlay"));
  EXPECT_EQ(m_vm->FolderPath(), before);
  EXPECT_EQ(m_vm->ScanSubfolders(), subfolders);
  EXPECT_EQ(m_vm->StatusText(), "Left out 1 folder whose name holds ; or a line break: odd;name.");
  EXPECT_TRUE(m_vm->IsError());

  // With another folder ticked too, that one is added to the folder text.
  Open();
  m_view->Click(Item("FolderPickerFilter"));
  m_view->Key(Qt::Key_A, Qt::ControlModifier);
  m_view->Type(QStringLiteral("M42"));
  Click("TickShownButton");
  Click("AddFoldersButton");
  EXPECT_EQ(m_vm->FolderPath().toStdString(), "/old/folder; " + (m_root / "2025-09-15 M42").string());
  EXPECT_EQ(m_vm->StatusText(), "Left out 1 folder whose name holds ; or a line break: odd;name.");
}

TEST_F(FolderPickerCardTest, ADeepRootIsShortenedInTheMiddle) {
  fs::path deep = m_tree.Path();
  for (const char* part : {"astro", "archive", "2025", "autumn", "remote observatory", "camera one", "lights"})
    deep /= part;
  Frames(deep / "M31", 2);
  Start();
  QCoro::waitFor(m_vm->FolderPicker()->OpenAsync());
  QCoro::waitFor(m_vm->FolderPicker()->SetRootAsync(QString::fromStdString(deep.string())));
  m_view->Settle();
  QQuickItem* root = Item("FolderPickerRoot");
  const QString shown = root->property("text").toString();
  EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("/lights"))) << shown.toStdString();
  EXPECT_EQ(root->property("path").toString().toStdString(), deep.string());
  m_view->Shoot(QStringLiteral("folder-picker-deep-root"));
}

// --- Welcome and crash -------------------------------------------------------------------------

class WelcomeCrashTest : public OverlayTest {};

TEST_F(WelcomeCrashTest, APendingReportShowsOverTheWelcomeAndEscClosesOneAtATime) {
  const QString folder = Brannic::App::CrashReports::Folder();
  QDir().mkpath(folder);
  const QString report = QDir(folder).filePath(QStringLiteral("crash-20250914-231500-000.txt"));
  WriteText(report.toStdString(), "Corvane Uploader 1.0\nOutcome: The app closed\n");
  WriteText(QDir(folder).filePath(QStringLiteral("pending")).toStdString(), report.toStdString());
  Start(true);
  ASSERT_TRUE(Shown("WelcomeOverlay"));
  ASSERT_TRUE(Shown("CrashOverlay")) << "no pending report taken from " << folder.toStdString();
  EXPECT_EQ(Text("CrashReportPath"), report);
  m_view->Key(Qt::Key_Escape);
  EXPECT_FALSE(Shown("CrashOverlay"));
  EXPECT_TRUE(Shown("WelcomeOverlay"));
  m_view->Key(Qt::Key_Escape);
  EXPECT_FALSE(Shown("WelcomeOverlay"));
}

TEST_F(WelcomeCrashTest, AnUntickedShowOnStartupKeepsTheWelcomeAwayNextTime) {
  struct Case {
    const char* how;
    std::function<void()> dismiss;
  };
  const Case cases[] = {
      {"Esc", [this] { m_view->Key(Qt::Key_Escape); }},
      {"a click on the picture", [this] { m_view->Click(OverlayView::At(Item("WelcomeCard"), {100, 60})); }},
      {"Get started", [this] { Click("GetStartedButton"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    m_view.reset();
    m_vm.reset();
    Start(true);
    ASSERT_TRUE(Shown("WelcomeOverlay"));
    Click("ShowOnStartupCheck");
    c.dismiss();
    EXPECT_FALSE(Shown("WelcomeOverlay"));
    EXPECT_EQ(StoredSetting("ShowWelcome"), "false\n");
    AppSettings next = AppSettings::Load();
    EXPECT_FALSE(next.ShowWelcome);
    MainViewModel again(next);
    EXPECT_FALSE(again.WelcomeVisible());
    again.JoinWorkers();
  }
  EXPECT_TRUE(m_vm->GuideVisible());  // "Get started" opened the guide
}

TEST_F(WelcomeCrashTest, CopyReportFillsTheClipboardAndTheCaptionComesBackAfterEachPress) {
  const QString report = m_folders.Home().string().c_str() + QStringLiteral("/crash-report.txt");
  WriteText(report.toStdString(), "Corvane Uploader 1.0\nThe whole report.\n");
  Start();
  m_vm->ShowCrash(report, QStringLiteral("Something went wrong"), QStringLiteral("The app kept running."));
  m_view->Settle();
  QGuiApplication::clipboard()->clear();
  QElapsedTimer clock;
  clock.start();
  Click("CopyCrashButton");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Corvane Uploader 1.0\nThe whole report.\n");
  EXPECT_EQ(Text("CopyCrashButton"), "Copied");
  QTest::qWait(700);
  Click("CopyCrashButton");
  EXPECT_EQ(Text("CopyCrashButton"), "Copied");
  // The first press's 1500 ms end with "Copy report", though the second
  // press came later.
  ASSERT_TRUE(OverlayView::WaitFor([this] { return Text("CopyCrashButton") == "Copy report"; }, 3000));
  EXPECT_GE(clock.elapsed(), 1500);
  EXPECT_LT(clock.elapsed(), 2100);
  EXPECT_TRUE(Shown("CrashOverlay"));
}

}  // namespace
}  // namespace Corvane::Test
