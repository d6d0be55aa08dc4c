#include <gtest/gtest.h>

#include <memory>

#include <QStringList>

#include <qcoro/qcorotask.h>

#include "Views/MainViewController.h"
#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {
namespace {

using Brannic::App::AppSettings;
using Brannic::App::ViewModels::MainViewModel;
using Corvane::App::Views::MainViewController;

// What the picker hands back in the current case.
QStringList g_picked;

// A plain function holds no state of its own, so each case hands over its answer through g_picked,
// which must be set before BrowseFolders runs.
QCoro::Task<QStringList> FakePicker(QString, bool) { co_return g_picked; }

TEST(BrowseTest, PickedFoldersFillTheFolderTextUnlessTheTextCannotHoldThem) {
  struct Case {
    const char* Name;
    QStringList Picked;
    QString Text;    // the folder text afterwards
    QString Status;  // the status afterwards ("" : unchanged)
  };
  // Both the starting text and the expected text where nothing usable was picked: a cancelled or
  // fully refused pick keeps it.
  const QString before = QStringLiteral("/old");
  const Case cases[] = {
      {"three folders", {"/a/M31", "/a/M42", "/b/NGC 7000"}, "/a/M31; /a/M42; /b/NGC 7000", ""},
      {"cancelled", {}, before, ""},
      {"one name holds ;", {"/a/M31", "/a/x;y"}, "/a/M31",
       "Left out 1 folder whose name holds ; or a line break: x;y."},
      {"nothing left", {"/a/x;y", "/a/line\nbreak"}, before,
       "Left out 2 folders whose name holds ; or a line break: x;y, line\nbreak."},
  };
  UserFolders folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AppSettings settings;
    MainViewModel vm(settings);
    MainViewController controller;
    controller.SetViewModel(&vm);
    controller.PickFoldersAsync = &FakePicker;
    vm.SetFolderPath(before);
    const bool subfolders = vm.ScanSubfolders();
    // Read after SetFolderPath, so the comparison covers BrowseFolders alone.
    const QString status = vm.StatusText();
    g_picked = c.Picked;
    QCoro::waitFor(vm.BrowseFolders());
    EXPECT_EQ(vm.FolderPath(), c.Text);
    EXPECT_EQ(vm.StatusText(), c.Status.isEmpty() ? status : c.Status);
    EXPECT_EQ(vm.IsError(), !c.Status.isEmpty());
    EXPECT_EQ(vm.ScanSubfolders(), subfolders);
    vm.JoinWorkers();
  }
}

}  // namespace
}  // namespace Corvane::Test
