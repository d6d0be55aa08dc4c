// Groups and matches frame rows the way the Upload tab does after a scan:
// BatchGroupBuilder::Build, BatchGroupMatcher::AutoMatchLocations (50 km),
// AutoMatchEquipment and ProjectMatcher::Find for every group.
//
//   build/bin/group_bench [--rows N] [--lists K] [--repeat R]
//
// N frame rows (default 20,000) made in memory with a fixed seed: 50
// targets (some spelt two ways), 5 sites with coordinates, 4 rigs, some
// frames without rig data, some stacked, some without OBJECT (their path
// names the target). The user's lists: 200 x K locations, 200 x K equipment
// records and 500 x K projects. Prints the first run (which reads every
// row's header and path into the builder's memo, as the tab's first grouping
// does) and the best of R later runs, per phase, in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "engine/FrameResult.h"
#include "sessions/BatchGroupBuilder.h"
#include "sessions/BatchGroupMatcher.h"
#include "sessions/FrameRow.h"
#include "sessions/ProjectMatcher.h"

using namespace Brannic::App;
namespace Engine = Brannic::Engine;

namespace {

constexpr int kTargets = 50;
constexpr int kSites = 5;
constexpr double kRadiusKm = 50;

// Kept as text because they go into the header as they are; MakeLists converts the numbers with
// atof.
struct RigKeywords {
  const char* telescope;
  const char* camera;
  const char* focalLength;
  const char* pixelSize;
  const char* width;
  const char* binning;
};
// The second rig's pixel size is the binned one: 9.26 at binning 2 means 4.63 unbinned, which is
// what its equipment record gets.
constexpr RigKeywords kRigs[] = {
    {"RedCat 51", "ZWO ASI2600MC Pro", "250", "3.76", "6248", "1"},
    {"RC8", "ASI294MM Pro", "1600", "9.26", "4144", "2"},
    {"Esprit 100ED", "QHY268M", "550", "3.76", "6280", "1"},
    {"Samyang 135", "Canon EOS Ra", "135", "5.36", "6720", "1"},
};
constexpr double kSiteCoordinates[kSites][2] = {{52.23, 21.01}, {50.06, 19.94}, {48.14, 11.58}, {-33.87, 151.21},
                                               {37.77, -122.42}};

// Gives M1 to M20, NGC 7020 to NGC 7039 and Field 40 to Field 49.
QString TargetName(int t) {
  if (t < 20) return QStringLiteral("M%1").arg(t + 1);
  if (t < 40) return QStringLiteral("NGC %1").arg(7000 + t);
  return QStringLiteral("Field %1").arg(t);
}

// A second spelling for some targets, which the grouping merges back.
QString SpeltAnotherWay(int t) { return t < 20 ? QStringLiteral("m %1").arg(t + 1) : TargetName(t); }

// Positions in degrees that stay in range for all 50 targets: right ascension runs from 3.0 to
// 350.9 and declination from -40.0 to 38.4. MakeRows and MakeLists both use them, so frames and
// placed projects agree.
double TargetRa(int t) { return 7.1 * t + 3.0; }
double TargetDec(int t) { return -40.0 + 1.6 * t; }

// Each row takes four draws in a fixed order: target, site, rig and kind. Adding or removing one
// changes all the rows after it, and also the lists, which continue with the same generator.
std::vector<FrameRowPtr> MakeRows(int count, std::mt19937_64& random) {
  std::vector<FrameRowPtr> rows;
  rows.reserve(static_cast<std::size_t>(count));
  std::uniform_int_distribution<int> pick(0, 999);
  for (int i = 0; i < count; ++i) {
    const int target = pick(random) % kTargets;
    // Each target is seen from two neighbouring sites and with three of the four rigs. Target 7
    // gets site 2 or 3 and rig 3, 0 or 1, so one target can split into several groups.
    const int site = (target + pick(random) % 2) % kSites;
    const int rig = (target + pick(random) % 3) % 4;
    const int kind = pick(random);
    const QString name = TargetName(target);
    Engine::FrameResult result;
    result.ImageType = "LIGHT";
    const QString folder = QString(name).remove(u' ');
    // Row 13 of target M1 becomes /data/astro/M1/2024-02/LIGHT/Light_M1_300s_Bin1_00013.fits. The
    // folder name drops the space, so NGC 7020 is written NGC7020.
    result.Path = QStringLiteral("/data/astro/%1/2024-%2/LIGHT/Light_%1_300s_Bin1_%3.fits")
                      .arg(folder)
                      .arg(1 + i % 12, 2, 10, QChar('0'))
                      .arg(i, 5, 10, QChar('0'))
                      .toStdString();
    Engine::HeaderMap& h = *result.Header;
    // One draw from 0 to 999 decides three traits. Below 20 is stacked and below 50 lacks OBJECT,
    // so every stacked row lacks it too; from 950 up the rig data is missing, and those rows do
    // have OBJECT.
    h.Set("BITPIX", kind < 20 ? "-32" : "16");  // 2 % stacked
    if (kind >= 50) h.Set("OBJECT", ((i % 7 == 0) ? SpeltAnotherWay(target) : name).toStdString());  // 5 % without
    h.Set("SITE", "Site " + std::to_string(site));
    h.Set("SITELAT", std::to_string(kSiteCoordinates[site][0]));
    h.Set("SITELONG", std::to_string(kSiteCoordinates[site][1]));
    h.Set("SITEELEV", "110");
    if (kind < 950) {  // 5 % without rig data
      const RigKeywords& r = kRigs[rig];
      h.Set("TELESCOP", r.telescope);
      h.Set("INSTRUME", r.camera);
      h.Set("FOCALLEN", r.focalLength);
      h.Set("XPIXSZ", r.pixelSize);
      h.Set("NAXIS1", r.width);
      h.Set("XBINNING", r.binning);
    }
    h.Set("FILTER", (i % 3 == 0) ? "Ha" : "L");
    char date[40];
    // Row 2070 gives 2024-02-02T23:30:00Z. The day stays within 28 and the hour within 19 to 23,
    // so each date is valid.
    std::snprintf(date, sizeof date, "2024-%02d-%02dT%02d:%02d:00Z", 1 + (i / 2000) % 12, 1 + (i / 70) % 28,
                  19 + (i / 60) % 5, i % 60);
    h.Set("DATE-OBS", date);
    // Shifted by 0.05 degrees from the target, so a match by position has to allow some distance.
    h.Set("OBJCTRA", std::to_string(TargetRa(target) + 0.05));
    h.Set("OBJCTDEC", std::to_string(TargetDec(target) - 0.05));
    rows.push_back(std::make_shared<FrameRow>(std::move(result), std::optional<QString>(name)));
  }
  return rows;
}

struct Lists {
  std::vector<LocationPtr> locations;
  std::vector<EquipmentPtr> equipment;
  std::vector<ProjectPtr> projects;
};

// The sites' and rigs' records sit at the end of their lists, so a match
// walks the whole list; the projects name a fifth of the targets, place a
// fifth by position and hold mosaics and position-less records besides.
Lists MakeLists(int k, std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Lists lists;
  // The known sites and rigs count towards this number, so K = 1 gives 195 random locations plus 5
  // sites, 200 in all.
  const int others = 200 * k;
  for (int i = 0; i < others - kSites; ++i) {
    Sync::Location l;
    l.Id = i + 1;
    l.Name = QStringLiteral("Somewhere %1").arg(i);
    l.Latitude = -60 + 120 * unit(random);
    l.Longitude = -180 + 360 * unit(random);
    lists.locations.push_back(std::make_shared<const Sync::Location>(l));
  }
  for (int s = 0; s < kSites; ++s) {
    Sync::Location l;
    l.Id = 10000 + s;
    l.Name = QStringLiteral("Observatory %1").arg(s);
    // A tenth of a degree each way puts the record roughly 13 to 15 km from the site in the
    // headers, well inside kRadiusKm but not at the same point.
    l.Latitude = kSiteCoordinates[s][0] + 0.1;
    l.Longitude = kSiteCoordinates[s][1] - 0.1;
    lists.locations.push_back(std::make_shared<const Sync::Location>(l));
  }
  for (int i = 0; i < others - 4; ++i) {
    Sync::Equipment e;
    e.Id = i + 1;
    e.Name = QStringLiteral("Rig %1").arg(i);
    e.Telescope = QStringLiteral("Scope %1").arg(i);
    e.Camera = QStringLiteral("Camera model %1").arg(i);
    e.FocalLength = 100 + std::floor(2000 * unit(random));
    e.PixelSize = 2 + std::floor(700 * unit(random)) / 100;
    lists.equipment.push_back(std::make_shared<const Sync::Equipment>(e));
  }
  for (int r = 0; r < 4; ++r) {
    Sync::Equipment e;
    e.Id = 10000 + r;
    e.Telescope = QString::fromUtf8(kRigs[r].telescope);
    e.Camera = QString::fromUtf8(kRigs[r].camera);
    e.FocalLength = std::atof(kRigs[r].focalLength);
    // Divides by the binning to get the unbinned pixel size, as 9.26 / 2 = 4.63 for the RC8.
    e.PixelSize = std::atof(kRigs[r].pixelSize) / std::atof(kRigs[r].binning);
    lists.equipment.push_back(std::make_shared<const Sync::Equipment>(e));
  }
  // This extra entry makes the project list one longer than 500 x K.
  lists.projects.push_back(NewProjectChoice());
  for (int i = 0; i < 500 * k; ++i) {
    Sync::Project p;
    p.Id = i + 1;
    // Repeats every 250 projects: 0 to 9 name a target, 10 to 19 may take a target's position, and
    // the rest match neither on purpose.
    const int target = i % (kTargets * 5);
    if (target < kTargets / 5) {
      p.Name = QStringLiteral("Project %1").arg(i);
      p.TargetName = TargetName(target);
    } else {
      p.Name = QStringLiteral("Project %1").arg(i);
    }
    // Every seventh project has no position, even one that would be placed: project 14 has none,
    // while project 264, also for target 14, does.
    if (i % 7 != 0) {
      const bool placed = target >= kTargets / 5 && target < 2 * kTargets / 5;
      p.Ra = placed ? TargetRa(target) : 360 * unit(random);
      p.Dec = placed ? TargetDec(target) : -90 + 180 * unit(random);
    }
    if (i % 11 == 0) p.PanelIds = QList<qint64>{1, 2};
    lists.projects.push_back(std::make_shared<const Sync::Project>(p));
  }
  return lists;
}

struct Times {
  double build = 0, locations = 0, equipment = 0, projects = 0;
  std::size_t groups = 0, matched = 0;
  double Total() const { return build + locations + equipment + projects; }
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the four phases in the order of the tab and times each. The memo belongs to the caller and
// is passed by reference, so what Build stores in it serves later runs over the same rows.
Times RunOnce(const std::vector<FrameRowPtr>& rows, const Lists& lists, BatchGroupBuilder::FrameMemo& memo) {
  using Clock = std::chrono::steady_clock;
  Times t;
  auto start = Clock::now();
  const std::vector<BatchGroupPtr> groups = BatchGroupBuilder::Build(rows, memo);
  auto now = Clock::now();
  t.build = Ms(now - start);
  // One clock reading ends a phase and starts the next, so no time falls between them.
  start = now;
  BatchGroupMatcher::AutoMatchLocations(groups, lists.locations, kRadiusKm);
  now = Clock::now();
  t.locations = Ms(now - start);
  start = now;
  BatchGroupMatcher::AutoMatchEquipment(groups, lists.equipment);
  now = Clock::now();
  t.equipment = Ms(now - start);
  start = now;
  // Building the index is part of the projects time, since it is needed once for each matching
  // pass.
  const ProjectMatcher::Index index(lists.projects);
  for (const BatchGroupPtr& group : groups) {
    if (ProjectMatcher::Find(group->Target, group->Position(), index)) ++t.matched;
  }
  t.projects = Ms(Clock::now() - start);
  t.groups = groups.size();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rowCount = 20000, k = 1, repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) rowCount = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--lists")) k = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
  }
  std::mt19937_64 random(20261217);
  // Rows are drawn before the lists, so they stay the same for a given row count whatever K is,
  // while the lists also depend on the row count.
  const std::vector<FrameRowPtr> rows = MakeRows(rowCount, random);
  const Lists lists = MakeLists(k, random);

  // Shared by all runs and empty only for the first, which is why that run is reported apart from
  // the best.
  BatchGroupBuilder::FrameMemo memo;
  const Times first = RunOnce(rows, lists, memo);
  Times best;
  best.build = best.locations = best.equipment = best.projects = 1e300;
  double bestTotal = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const Times t = RunOnce(rows, lists, memo);
    best.build = std::min(best.build, t.build);
    best.locations = std::min(best.locations, t.locations);
    best.equipment = std::min(best.equipment, t.equipment);
    best.projects = std::min(best.projects, t.projects);
    // The smallest total of a single run. The phase columns take their minimums separately, so
    // they can add up to less than this.
    bestTotal = std::min(bestTotal, t.Total());
    best.groups = t.groups;
    best.matched = t.matched;
  }
  std::printf("rows %d, lists x%d (%zu locations, %zu equipment, %zu projects): %zu groups, %zu with a project\n",
              rowCount, k, lists.locations.size(), lists.equipment.size(), lists.projects.size(), best.groups,
              best.matched);
  std::printf("%-10s %9s %9s %9s %9s %9s\n", "run", "build", "locations", "equipment", "projects", "total");
  std::printf("%-10s %9.2f %9.2f %9.2f %9.2f %9.2f\n", "first", first.build, first.locations, first.equipment,
              first.projects, first.Total());
  std::printf("%-10s %9.2f %9.2f %9.2f %9.2f %9.2f\n", "best", best.build, best.locations, best.equipment,
              best.projects, bestTotal);
  return 0;
}
