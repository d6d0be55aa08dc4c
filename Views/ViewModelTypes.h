#pragma once

// The view-model types as QML sees them: typed properties of the views
// (qmllint and qmlcachegen check bindings against them). The program makes
// every instance; QML never creates one.

#include <QtQml/qqmlregistration.h>

#include "sessions/Commands.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/FolderPickerViewModel.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PublishViewModel.h"

namespace Corvane::App::Views {

struct MainViewModelForeign {
  Q_GADGET
  QML_FOREIGN(Brannic::App::ViewModels::MainViewModel)
  QML_NAMED_ELEMENT(MainViewModel)
  QML_UNCREATABLE("The program makes the main view model.")
};

struct CommandForeign {
  Q_GADGET
  QML_FOREIGN(Brannic::App::CommandBase)
  QML_NAMED_ELEMENT(Command)
  QML_UNCREATABLE("Commands belong to their view models.")
};

// The view models the overlays bind through MainViewModel (batch, publish,
// folderPicker) and the Add-multiple picker's rows.
struct BatchViewModelForeign {
  Q_GADGET
  QML_FOREIGN(Brannic::App::ViewModels::BatchViewModel)
  QML_NAMED_ELEMENT(BatchViewModel)
  QML_UNCREATABLE("The main view model makes the Upload tab's view model.")
};


struct PublishViewModelForeign {
  Q_GADGET
  QML_FOREIGN(Brannic::App::ViewModels::PublishViewModel)
  QML_NAMED_ELEMENT(PublishViewModel)
  QML_UNCREATABLE("The main view model makes the account view model.")
};

struct FolderPickerViewModelForeign {
  Q_GADGET
  QML_FOREIGN(Brannic::App::ViewModels::FolderPickerViewModel)
  QML_NAMED_ELEMENT(FolderPickerViewModel)
  QML_UNCREATABLE("The main view model makes the folder picker.")
};

struct FolderChoiceForeign {
  Q_GADGET
  QML_FOREIGN(Brannic::App::ViewModels::FolderChoice)
  QML_NAMED_ELEMENT(FolderChoice)
  QML_UNCREATABLE("The folder picker makes its rows.")
};

}  // namespace Corvane::App::Views
