#pragma once

// The view-model types of the Upload surface and the guide as QML sees them
// (typed properties that qmllint and qmlcachegen check). The program makes
// every instance; QML never creates one.

#include <QtQml/qqmlregistration.h>

#include "viewmodels/BatchGroupRow.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/GuideStep.h"
#include "viewmodels/PublishViewModel.h"
#include "viewmodels/RecordChoices.h"

namespace Corvane::App::Views {

// BatchViewModel and PublishViewModel are made known in ViewModelTypes.h.

struct BatchGroupRowForeign {
  Q_GADGET
  QML_FOREIGN(Brannic::App::ViewModels::BatchGroupRow)
  QML_NAMED_ELEMENT(BatchGroupRow)
  QML_UNCREATABLE("Upload rows belong to the Upload tab.")
};

struct GuideStepForeign {
  Q_GADGET
  QML_FOREIGN(Brannic::App::ViewModels::GuideStep)
  QML_NAMED_ELEMENT(GuideStep)
  QML_UNCREATABLE("Guide steps belong to the main view model.")
};

// The guide's steps reach QML as a list of objects.
struct ObjectListForeign {
  Q_GADGET
  QML_FOREIGN(QList<QObject*>)
  QML_ANONYMOUS
  QML_SEQUENTIAL_CONTAINER(QObject*)
};

struct RecordListModelForeign {
  Q_GADGET
  QML_FOREIGN(Brannic::App::ViewModels::RecordListModel)
  QML_NAMED_ELEMENT(RecordListModel)
  QML_UNCREATABLE("Record lists belong to the Upload tab.")
};

}  // namespace Corvane::App::Views
