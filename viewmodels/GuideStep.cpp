/*
 * Turns a snapshot of facts about folders, scan, account and upload into the text, button label
 * and done flag of the guide's five steps, and holds the observable object that shows one step.
 * Each step function reads the facts and nothing else, so the same facts give the same result. An
 * empty action text means that the step has no button. Which step is current is not computed here;
 * it is set on the step object from outside.
 */
#include "viewmodels/GuideStep.h"

#include "sessions/UserNumbers.h"

namespace Brannic::App::ViewModels {

namespace {

// Only a count of exactly 1 goes without the "s": 1 gives "light frame", 2 gives "light frames".
QString Plural(long long count) { return count == 1 ? QString() : QStringLiteral("s"); }

GuideStepState FoldersStep(const GuideFacts& f) {
  GuideStepState step;
  // Rows in the table also count as done, so emptying the folder text after a scan does not reopen
  // this step. With 0 folders and rows present the detail reads "Folder chosen."
  step.Done = f.Folders >= 1 || f.HasRows;
  if (!step.Done) {
    step.Detail = QStringLiteral(
        "A folder of FITS or XISF light frames - one night or many. Turn on Subfolders (the tree button) to take the "
        "folders inside it too, or use Add multiple (the list button) to tick several sessions.");
    step.ActionText = QStringLiteral("Browse…");
  } else if (f.Folders < 2) {
    step.Detail = QStringLiteral("Folder chosen.");
  } else {
    step.Detail = QString::number(f.Folders) + QStringLiteral(" folders chosen.");
  }
  return step;
}

GuideStepState ScanStep(const GuideFacts& f) {
  GuideStepState step;
  // A running scan takes the done mark back even when light frames are already counted; it returns
  // when the scan ends with at least one.
  step.Done = f.Lights > 0 && !f.IsRunning;
  if (f.IsRunning) {
    step.Detail = QStringLiteral("Scanning - the frames appear in the table as they are measured.");
  } else if (f.Lights == 0) {
    // Zero light frames has two meanings: with rows in the table a scan found only other files,
    // without rows nothing was scanned yet.
    step.Detail = f.HasRows ? QStringLiteral("No light frames were found - darks, flats and stacks are skipped. Try "
                                             "another folder.")
                            : QStringLiteral("Measures the stars in every light frame (HFR, FWHM, eccentricity) on "
                                             "this computer. Darks, flats and stacked files are skipped.");
  } else {
    step.Detail =
        UserNumbers::Grouped(f.Lights) + QStringLiteral(" light frame") + Plural(f.Lights) + QStringLiteral(" measured.");
  }
  // No button during a scan, so the guide does not offer a second start.
  if (!step.Done && !f.IsRunning) step.ActionText = QStringLiteral("Scan");
  return step;
}

GuideStepState SignInStep(const GuideFacts& f) {
  GuideStepState step;
  step.Done = f.Peers.SignedIn;
  if (step.Done) {
    step.Detail = f.Peers.AccountStatus;
  } else {
    step.Detail = QStringLiteral(
        "Uploads go to your Corvane account, and the scanned sessions are matched against its locations and "
        "equipment. Signing in opens your browser; come back here once it says you are signed in.");
    step.ActionText = QStringLiteral("Sign in");
  }
  return step;
}

// The cases are tested from the furthest progress backwards: ready rows, no sign-in, rows still to
// match, no rows. The sign-in hint therefore comes before the scan hint when both are lacking.
GuideStepState MatchStep(const GuideFacts& f) {
  const GuidePeerFacts& p = f.Peers;
  GuideStepState step;
  step.Done = p.Ready > 0;
  if (step.Done) {
    // With 2 ready of 5 this reads "2 of 5 rows ready to upload."; the plural follows the total,
    // not the ready count.
    step.Detail = QString::number(p.Ready) + QStringLiteral(" of ") + QString::number(p.Groups) +
                  QStringLiteral(" row") + Plural(p.Groups) + QStringLiteral(" ready to upload.");
  } else if (!p.SignedIn) {
    step.Detail = QStringLiteral("Sign in first: the rows are matched against your Corvane locations and equipment.");
  } else if (p.Groups > 0) {
    step.Detail = QStringLiteral(
        "On the Upload tab, each row is one target, night and rig. Most are matched from the FITS headers; pick a "
        "location and equipment where one is missing, or press Create… to add it to Corvane.");
    // The row is named only while the Upload tab is in front, where the user can see it. A target
    // "M31" with the flag "no location" adds " Next: M31 - no location."
    if (f.IsUploadSurface && p.NextRowToFix) {
      step.Detail += QStringLiteral(" Next: ") + p.NextRowToFix->Target + QStringLiteral(" - ") + p.NextRowToFix->Flag +
                     QStringLiteral(".");
    }
  } else {
    step.Detail = QStringLiteral("Scan first: the Upload tab lists one row per target, night and rig.");
  }
  // Without a sign-in or without rows the button stays hidden, as the detail then sends the user
  // to an earlier step.
  if (!step.Done && p.Groups > 0 && p.SignedIn) {
    step.ActionText = f.IsUploadSurface ? QStringLiteral("Show the next row") : QStringLiteral("Open Upload");
  }
  return step;
}

GuideStepState UploadStep(const GuideFacts& f) {
  const GuidePeerFacts& p = f.Peers;
  GuideStepState step;
  // Done depends on Sent alone, so a further upload shows "Uploading…" in a step that stays done.
  step.Done = f.Sent;
  if (p.IsUploading) {
    step.Detail = QStringLiteral("Uploading…");
  } else if (f.Sent) {
    step.Detail = QStringLiteral("Uploaded. Corvane files the frames in a minute or two; the Status column follows it.");
  } else {
    step.Detail = QStringLiteral(
        "Tick the rows to send and press Upload. Only the measurements and header details go up - never the images.");
  }
  // The label is taken from the Upload tab, so the guide and the tab show the same wording. With
  // no ready row there is nothing to send and no button.
  if (!f.Sent && !p.IsUploading && p.Ready > 0) step.ActionText = p.UploadButtonText;
  return step;
}

}  // namespace

GuideStep::GuideStep(int number, QString title, CommandBase* command, QObject* parent)
    : ObservableObject(parent), m_number(number), m_title(std::move(title)), m_command(command) {
  // Parenting ties the command's lifetime to the step. A null command is accepted and leaves the
  // step without one.
  if (m_command != nullptr) m_command->setParent(this);
}

void GuideStep::SetDetail(const QString& value) { Set(m_detail, value, KnownProperty::Detail); }

void GuideStep::SetActionText(const QString& value) {
  // HasAction is derived from this text and has no setter, so its notice must be raised here or a
  // bound button would keep its old visibility.
  SetWithHook(m_actionText, value, KnownProperty::ActionText, {},
              [this](const QString&) { RaisePropertyChanged(QStringLiteral("HasAction")); });
}

// IsTodo is true only while a step is neither done nor current, so a change of either flag has to
// announce it too.
void GuideStep::SetIsDone(bool value) { Set(m_isDone, value, KnownProperty::IsDone, {KnownProperty::IsTodo}); }

void GuideStep::SetIsCurrent(bool value) {
  Set(m_isCurrent, value, KnownProperty::IsCurrent, {KnownProperty::IsTodo});
}

// The position in the array is the step's place in the guide. An entry left out would still
// compile and leave an empty last step, so keep the list and kGuideStepCount in agreement.
std::array<GuideStepState, kGuideStepCount> ComputeGuideSteps(const GuideFacts& facts) {
  return {FoldersStep(facts), ScanStep(facts), SignInStep(facts), MatchStep(facts), UploadStep(facts)};
}

}  // namespace Brannic::App::ViewModels
