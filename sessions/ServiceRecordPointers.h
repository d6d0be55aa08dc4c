#pragma once

// How the sessions layer holds the user's service records. The account's
// lists, the Upload rows' choices, the groups' matches and the matchers all
// share one pointer type per record, so "the same location" is a pointer
// comparison and a record stays alive as long as anything still shows it,
// even after the lists were loaded again.

#include <memory>

#include "service/ServiceMessages.h"

namespace Brannic::App {

using LocationPtr = std::shared_ptr<const Sync::Location>;
using EquipmentPtr = std::shared_ptr<const Sync::Equipment>;
using ProjectPtr = std::shared_ptr<const Sync::Project>;

// The one "+ New project" choice (Sync::Project::NewProject) as a pointer that
// owns nothing: the record lives for the whole process. Every call returns a
// pointer to the same record. Thread-safe.
ProjectPtr NewProjectChoice();

}  // namespace Brannic::App
