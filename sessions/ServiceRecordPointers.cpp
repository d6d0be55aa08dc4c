#include "sessions/ServiceRecordPointers.h"

namespace Brannic::App {

ProjectPtr NewProjectChoice() {
  // The aliasing constructor with an empty owner: no control block, no
  // deleter, and a pointer equal to every other copy of it.
  static const ProjectPtr choice(std::shared_ptr<const Sync::Project>(), &Sync::Project::NewProject());
  return choice;
}

}  // namespace Brannic::App
