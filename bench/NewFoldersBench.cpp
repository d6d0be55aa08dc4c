/*
 * Times a single folder search on a steady clock and prints the outcome as one JSON line, after
 * turning the text arguments into the types the search takes.
 */
#include "bench/NewFoldersBench.h"

#include <chrono>
#include <cstdio>

#include <QString>
#include <QStringList>

#include "engine/base/Dates.h"
#include "storage/NativePaths.h"
#include "viewmodels/FolderWalks.h"

namespace Corvane::Bench {

int RunNewFoldersBench(const std::string& since, const std::vector<std::string>& roots) {
  const auto sinceUtc = Brannic::Engine::ParseUtcDateTime(since);
  if (!sinceUtc) {
    std::fprintf(stderr, "--new-folders: not a UTC time: %s\n", since.c_str());
    return 2;
  }
  QStringList folders;
  // The roots are decoded before the clock starts, so the measured time holds the search and not
  // this conversion.
  for (const std::string& root : roots) folders << Brannic::App::NativePaths::Decode(root);
  const auto start = std::chrono::steady_clock::now();
  const QStringList found =
      Brannic::App::ViewModels::FindNewFolders(folders, *sinceUtc, Brannic::App::ViewModels::WalkCancellation{});
  // The clock is read before anything is printed, which keeps output time out of the result.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("{\"kind\":\"new_folders\",\"folders\":%lld,\"ms\":%.3f}\n", static_cast<long long>(found.size()), ms);
  return 0;
}

}  // namespace Corvane::Bench
