#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QColor>
#include <QString>

#include "overlays/OverlayView.h"
#include "tests/viewmodels/UploadTabFixture.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {

// The real main window over a real main view model in fresh per-user
// folders, with an Upload tab (the fixture's BatchViewModel, signed in
// against the fake service) at hand for the new-location form and the
// upload preview.
class OverlayTest : public UploadTabEditsTest {
 protected:
  using MainViewModel = Brannic::App::ViewModels::MainViewModel;

  ~OverlayTest() override;

  // Makes the main view model (the welcome shown at start when `welcome`)
  // and the window, at the interface scale of CORVANE_SCREENSHOT_SCALE (1
  // when unset).
  void Start(bool welcome = false);
  // The new-location form bound to the fixture's Upload tab.
  void BindNewLocationToFixture();

  // Each overlay but the welcome, shown over real view models: the upload
  // preview of an Upload tab with one row, the settings, a destructive
  // confirmation, the new-location form of the fixture's Upload tab, the
  // Add-multiple picker (opened by the view model, so no focus moves) and a
  // crash report.
  void ShowPreview();
  void ShowSettings();
  void ShowConfirm(bool destructive = true);
  void ShowNewLocation();
  void ShowFolderPicker();
  void ShowCrash();
  // Every overlay but the welcome, which shows from the start.
  void ShowAll();

  QQuickItem* Item(const char* name) const { return m_view->Item(QString::fromLatin1(name)); }
  bool Shown(const char* overlay) const { return Item(overlay)->isVisible(); }
  void Click(const char* name) { m_view->Click(Item(name)); }
  QString Text(const char* name) const { return Item(name)->property("text").toString(); }

  // A corner of the window well outside every card.
  QPointF Outside() const { return {30, 780 * m_scale}; }

  // The settings file as Python's json reads it, member `key`, printed.
  std::string StoredSetting(const char* key) const;

  double m_scale = 1;
  std::unique_ptr<MainViewModel> m_vm;
  std::unique_ptr<OverlayView> m_view;
};

}  // namespace Corvane::Test
