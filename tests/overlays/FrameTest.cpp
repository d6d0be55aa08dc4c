// The overlay frame: what each overlay's backdrop takes, the drawing order
// of the seven and the order in which Esc closes them.

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <QTest>

#include "overlays/OverlayFixture.h"
#include "support/TestSupport.h"

namespace Corvane::Test {
namespace {

class FrameTest : public OverlayTest {};

const char* const kOverlays[] = {"UploadPreviewOverlay", "SettingsOverlay",     "ConfirmOverlay", "NewLocationOverlay",
                                 "FolderPickerOverlay",  "WelcomeOverlay",      "CrashOverlay"};

TEST_F(FrameTest, ABackdropTakesPressesWheelAndHoverAndTheFocusComesBackAfter) {
  Start();
  QQuickItem* folderBox = Item("FolderBox");
  m_view->Click(folderBox);
  m_view->Type(QStringLiteral("/data/M31"));
  ASSERT_TRUE(folderBox->hasActiveFocus());
  QQuickItem* settingsButton = Item("SettingsButton");
  const QPointF onSettingsButton = OverlayView::Centre(settingsButton);

  struct Case {
    const char* overlay;
    std::function<void()> show;
    std::function<void()> hide;
  };
  const Case cases[] = {
      {"UploadPreviewOverlay", [this] { ShowPreview(); }, [this] { m_vm->ClosePreview(); }},
      {"ConfirmOverlay", [this] { ShowConfirm(); }, [this] { m_vm->CancelConfirm(); }},
      {"NewLocationOverlay", [this] { ShowNewLocation(); }, [this] { m_batch->CancelNewLocation(); }},
      {"FolderPickerOverlay", [this] { ShowFolderPicker(); }, [this] { m_vm->FolderPicker()->CancelCommand()->execute(); }},
      {"CrashOverlay", [this] { ShowCrash(); }, [this] { m_vm->CloseCrash(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overlay);
    c.show();
    ASSERT_TRUE(Shown(c.overlay));
    // The card takes the focus from the folder box beneath.
    EXPECT_TRUE(Item(c.overlay)->isAncestorOf(m_view->Window()->activeFocusItem()));
    m_view->Click(Outside());
    m_view->Click(onSettingsButton);
    EXPECT_FALSE(m_vm->IsSettingsVisible());
    m_view->Hover(onSettingsButton);
    EXPECT_FALSE(settingsButton->property("hovered").toBool());
    QWheelEvent wheel(onSettingsButton, m_view->Window()->mapToGlobal(onSettingsButton.toPoint()), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    wheel.setAccepted(false);
    QCoreApplication::sendEvent(m_view->Window(), &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_TRUE(Shown(c.overlay));
    EXPECT_EQ(m_vm->FolderPath(), "/data/M31");
    EXPECT_FALSE(folderBox->hasActiveFocus());
    c.hide();
    m_view->Settle();
    EXPECT_FALSE(Shown(c.overlay));
    EXPECT_TRUE(folderBox->hasActiveFocus());
    m_view->Hover(Outside());
  }
  // With nothing over it the settings button takes its click again.
  m_view->Click(onSettingsButton);
  EXPECT_TRUE(m_vm->IsSettingsVisible());
}

TEST_F(FrameTest, TheWelcomeGoesByAPressOnItsPictureOrTextsNotOnItsCheckBoxOrButton) {
  Start(true);
  ASSERT_TRUE(Shown("WelcomeOverlay"));
  QQuickItem* check = Item("ShowOnStartupCheck");
  m_view->Click(check);
  EXPECT_TRUE(Shown("WelcomeOverlay"));
  EXPECT_FALSE(m_vm->ShowWelcomeOnStartup());
  m_view->Click(check);
  EXPECT_TRUE(m_vm->ShowWelcomeOnStartup());

  struct Case {
    const char* name;
    std::function<QPointF()> where;
  };
  const Case cases[] = {
      {"the picture", [this] { return OverlayView::At(Item("WelcomeCard"), {290, 80}); }},
      {"the title", [this] { return OverlayView::Centre(Item("WelcomeTitle")); }},
      {"the backdrop", [this] { return Outside(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_view.reset();
    m_vm->JoinWorkers();
    m_vm.reset();
    Start(true);
    ASSERT_TRUE(Shown("WelcomeOverlay"));
    m_view->Click(c.where());
    EXPECT_FALSE(Shown("WelcomeOverlay"));
  }
}

TEST_F(FrameTest, AllSevenDrawInTheirOrderAndEscClosesThemInItsOwn) {
  Start(true);
  ShowAll();
  for (const char* overlay : kOverlays) {
    SCOPED_TRACE(overlay);
    EXPECT_TRUE(Shown(overlay));
  }
  // The centre press lands on the crash card: the welcome beneath would go
  // by any press that reached it.
  m_view->Click(QPointF(640 * m_scale, 400 * m_scale));
  EXPECT_TRUE(Shown("WelcomeOverlay"));
  EXPECT_TRUE(Shown("CrashOverlay"));

  // Esc: crash, welcome, folder picker, confirmation, preview, settings;
  // each leaves the rest shown. (The new-location form here is the
  // fixture's Upload tab's, not the main view model's, whose form Esc would
  // close last.)
  const char* const escOrder[] = {"CrashOverlay",   "WelcomeOverlay",       "FolderPickerOverlay",
                                  "ConfirmOverlay", "UploadPreviewOverlay", "SettingsOverlay"};
  std::vector<const char*> open(std::begin(kOverlays), std::end(kOverlays));
  for (const char* closing : escOrder) {
    SCOPED_TRACE(closing);
    m_view->Key(Qt::Key_Escape);
    std::erase_if(open, [closing](const char* name) { return std::string(name) == closing; });
    EXPECT_FALSE(Shown(closing));
    for (const char* still : open) EXPECT_TRUE(Shown(still)) << still;
  }
  EXPECT_TRUE(Shown("NewLocationOverlay"));
}

TEST_F(FrameTest, ALaterOverlayKeepsTheControlsOfAnEarlierOneOutOfReach) {
  Start();
  // Pairs, the earlier overlay first: its closing button cannot be clicked
  // while the later one is shown, and can once that is gone.
  struct Case {
    const char* lower;
    const char* upper;
    const char* lowerButton;
    std::function<void()> showLower;
    std::function<void()> showUpper;
    std::function<void()> hideUpper;
  };
  const Case cases[] = {
      {"UploadPreviewOverlay", "SettingsOverlay", "ClosePreviewButton", [this] { ShowPreview(); },
       [this] { ShowSettings(); }, [this] { m_vm->CloseSettings(); }},
      {"SettingsOverlay", "ConfirmOverlay", "CloseSettingsButton", [this] { ShowSettings(); },
       [this] { ShowConfirm(); }, [this] { m_vm->CancelConfirm(); }},
      {"ConfirmOverlay", "NewLocationOverlay", "CancelConfirmButton", [this] { ShowConfirm(); },
       [this] { ShowNewLocation(); }, [this] { m_batch->CancelNewLocation(); }},
      {"NewLocationOverlay", "FolderPickerOverlay", "CancelNewLocationButton", [this] { ShowNewLocation(); },
       [this] { ShowFolderPicker(); }, [this] { m_vm->FolderPicker()->CancelCommand()->execute(); }},
      {"FolderPickerOverlay", "CrashOverlay", "CancelFolderPickerButton", [this] { ShowFolderPicker(); },
       [this] { ShowCrash(); }, [this] { m_vm->CloseCrash(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " under " + c.upper);
    c.showLower();
    c.showUpper();
    // Where the button is once both cards are laid out: on a busy machine
    // the lower card may still be taking its size when the upper appears,
    // and a grab polishes and draws the scene before it returns.
    m_view->Settle();
    m_view->Grab();
    m_view->Click(OverlayView::Centre(Item(c.lowerButton)));
    EXPECT_TRUE(Shown(c.lower));
    EXPECT_TRUE(Shown(c.upper));
    c.hideUpper();
    m_view->Settle();
    m_view->Grab();
    m_view->Click(OverlayView::Centre(Item(c.lowerButton)));
    EXPECT_FALSE(Shown(c.lower));
  }
}

TEST_F(FrameTest, ScreenshotsOfEachOverlay) {
  // Saved only when CORVANE_SCREENSHOT_DIR is set (tools/screenshots/overlays.sh).
  Start(true);
  m_view->Shoot(QStringLiteral("welcome"));
  m_vm->DismissWelcome();
  ShowPreview();
  m_view->Shoot(QStringLiteral("upload-preview"));
  m_vm->ClosePreview();
  ShowSettings();
  m_view->Shoot(QStringLiteral("settings"));
  m_vm->DeleteStoredScansCommand()->execute();
  if (!m_vm->IsConfirmVisible()) ShowConfirm();
  m_view->Settle();
  m_view->Shoot(QStringLiteral("confirm-over-settings"));
  m_vm->CancelConfirm();
  m_vm->CloseSettings();
  ShowNewLocation();
  m_batch->SetNewLocationLatitude(QStringLiteral("95"));
  m_batch->CreateNewLocationCommand()->execute();
  m_view->Settle();
  m_view->Shoot(QStringLiteral("new-location"));
  m_batch->CancelNewLocation();
  TempDir tree;
  const std::filesystem::path root = tree.Path() / "Astro" / "Sessions";
  const std::pair<const char*, int> folders[] = {
      {"2025-09-14 M31/Lights", 42}, {"2025-09-14 M31/Flats", 20}, {"2025-09-15 M42", 1},
      {"2025-10-02 NGC 7000/Ha", 36}, {"2025-10-02 NGC 7000/OIII", 30}, {"2025-10-19 IC 1396", 64}};
  for (const auto& [folder, count] : folders) {
    std::filesystem::create_directories(root / folder);
    for (int i = 0; i < count; ++i)
      WriteText(root / folder / ("light_" + std::to_string(i) + ".fits"), "x");
  }
  ShowFolderPicker();
  QCoro::waitFor(m_vm->FolderPicker()->SetRootAsync(QString::fromStdString(root.string())));
  m_vm->FolderPicker()->AllFolders()[0]->SetIsChecked(true);
  m_vm->FolderPicker()->AllFolders()[3]->SetIsChecked(true);
  m_vm->FolderPicker()->AllFolders()[4]->SetIsChecked(true);
  m_view->Settle();
  Item("FolderPickerList")->setProperty("currentIndex", 3);
  m_view->Shoot(QStringLiteral("folder-picker"));
  m_vm->FolderPicker()->CancelCommand()->execute();
  ShowCrash();
  m_view->Shoot(QStringLiteral("crash"));
  EXPECT_TRUE(Shown("CrashOverlay"));
}

}  // namespace
}  // namespace Corvane::Test

namespace Corvane::Test {
namespace {

// The pixels in `area` (image pixels) whose red, green and blue differ
// between two grabs by more than `threshold` in all.
int Changed(const QImage& a, const QImage& b, QRectF area, int threshold) {
  int changed = 0;
  const QRect box = area.toAlignedRect().intersected(a.rect());
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor p = a.pixelColor(x, y);
      const QColor q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > threshold) ++changed;
    }
  return changed;
}

TEST_F(FrameTest, TheWelcomeCardsShadowAndTitleShadowDraw) {
  // Under the renderer this suite runs on (the software one offscreen).
  Start(true);
  QQuickItem* card = Item("WelcomeCard");
  QQuickItem* shadow = Item("WelcomeShadow");
  QQuickItem* titleShadow = Item("WelcomeTitleShadow");
  QQuickItem* title = Item("WelcomeTitle");
  const double dpr = m_view->Window()->effectiveDevicePixelRatio();
  auto inImage = [dpr](QRectF r) { return QRectF(r.topLeft() * dpr, r.size() * dpr); };

  const QImage with = m_view->Grab();
  shadow->setVisible(false);
  titleShadow->setVisible(false);
  const QImage without = m_view->Grab();
  shadow->setVisible(true);
  titleShadow->setVisible(true);

  // Below the card, where only the box shadow falls (faint over the nearly
  // black backdrop), and around the title.
  const QRectF cardBox = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
  const QRectF below(cardBox.left() + 40, cardBox.bottom() + 4, cardBox.width() - 80, 30);
  EXPECT_GT(Changed(with, without, inImage(below), 2), int(below.width() * 20 * dpr * dpr));
  const QRectF titleBox = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
  EXPECT_GT(Changed(with, without, inImage(titleBox), 12), 200);
  // The shadow darkens: the backdrop just below the card is darker with it.
  const QPoint probe = (QPointF(cardBox.center().x(), cardBox.bottom() + 12) * dpr).toPoint();
  EXPECT_LT(with.pixelColor(probe).lightness(), without.pixelColor(probe).lightness());
}

}  // namespace
}  // namespace Corvane::Test
