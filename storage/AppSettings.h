#pragma once

#include <optional>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "storage/LocalDateTime.h"

class QScreen;

namespace Brannic::App {

// One remembered folder set (FrameFiles::RememberRecent keeps the list).
struct RecentFolder {
  QString Path;             // the folder-set text: one or more folders (FrameFiles::SplitFolders)
  bool Subfolders = false;  // the scan included subfolders
  LocalDateTime Scanned;    // local time of the scan that remembered it
  int Frames = 0;           // frames that scan found

  friend bool operator==(const RecentFolder&, const RecentFolder&) = default;
};

// The application settings, kept whole in "uploader.json" in the settings
// folder. Members are declared in the order the file lists them; every default
// is set here, and a member the file lacks keeps it.
//
// Used on the UI thread only: one shared instance, Current(), loaded on first
// access and saved whole by whoever changes it. It has no lock.
class AppSettings {
 public:
  double Width = 1280.0;  // main window width, device-independent units
  double Height = 800.0;  // main window height
  std::optional<double> X;  // main window left edge in pixels; none: never placed
  std::optional<double> Y;  // main window top edge in pixels
  bool Maximized = false;   // the window was maximised when it closed
  double UiScale = 1.0;     // interface scale, 1.0 = 100 %
  bool UiScalePicked = false;  // the user chose the scale; the automatic choice no longer applies
  bool ShowWelcome = true;
  bool ShowGettingStarted = true;
  bool ScanSubfolders = true;  // a scan includes the chosen folders' subfolders
  bool MeasureStars = true;    // a scan measures the stars of light frames
  bool KeepScans = true;       // the scan cache is used
  bool AskForSessionFiles = true;  // offer to look for N.I.N.A. session files after a scan
  QStringList NinaSessionFolders;
  QList<RecentFolder> RecentFolders;  // newest first, at most 12
  std::optional<QString> MultiFolderRoot;  // root of the Add-multiple folder picker
  QString RejectedSubfolder = QStringLiteral("rejected");
  // The user's new name for a target, keyed by the name grouping found. Keys
  // compare ordinally, case-sensitively.
  QMap<QString, QString> TargetOverrides;
  // The equipment record chosen for a rig, keyed by the rig's identity text.
  QMap<QString, qint64> GearEquipment;

  // Reads "uploader.json" from the settings folder, member by member: a
  // member that is missing or whose value does not fit keeps its default
  // (in the lists and maps, the element or entry is left out), every other
  // keeps the file's value (a text with a byte that is not UTF-8 does not
  // fit; a remembered folder set without a path is left out). Never fails: a
  // missing or unreadable file gives the defaults, and so does a damaged one
  // (no JSON object: malformed, cut short; or a pipe or a device), after it
  // was renamed to "uploader.json.damaged" (or "-2", "-3"... when an earlier
  // copy holds that name). When it cannot be set aside, no save writes over
  // it in this run. A UiScale other than exactly 1.0 always counts as picked
  // by the user.
  static AppSettings Load();

  // Writes the whole object to "uploader.json" (folder created 0700, file
  // 0600), through a temporary file in the same folder that replaces the old
  // file only once complete. Never fails and reports nothing; the next save
  // tries again. Writes nothing in a run in which a damaged "uploader.json"
  // could not be set aside (MayReplaceSettingsFile).
  void Save() const;

  // The shared instance, made by Load() on first access and kept for the run.
  // UI thread only.
  static AppSettings& Current();

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The automatic interface scale of the screen that shows the main window.
class AutoUiScale {
 public:
  // 1.0 (100 %) in every case, whatever the screen (which may be null), the
  // offered steps and the render scaling. Never dereferences `screen`.
  static double Pick(const QScreen* screen, const QList<double>& steps, double renderScaling);
};

}  // namespace Brannic::App
