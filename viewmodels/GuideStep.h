#pragma once

#include <array>
#include <optional>

#include <QString>

#include "sessions/Commands.h"
#include "sessions/ObservableObject.h"

namespace Brannic::App::ViewModels {

// One step of the getting-started guide. Its number, title and command are
// fixed; the guide's refresh sets the rest. UI thread only.
class GuideStep final : public ObservableObject {
  Q_OBJECT
  Q_PROPERTY(int number READ Number CONSTANT)
  Q_PROPERTY(QString title READ Title CONSTANT)
  Q_PROPERTY(QString detail READ Detail NOTIFY detailChanged)
  Q_PROPERTY(QString actionText READ ActionText NOTIFY actionTextChanged)
  Q_PROPERTY(bool hasAction READ HasAction NOTIFY hasActionChanged)
  Q_PROPERTY(Brannic::App::CommandBase* command READ Command CONSTANT)
  Q_PROPERTY(bool isDone READ IsDone NOTIFY isDoneChanged)
  Q_PROPERTY(bool isCurrent READ IsCurrent NOTIFY isCurrentChanged)
  Q_PROPERTY(bool isTodo READ IsTodo NOTIFY isTodoChanged)

 public:
  // The step takes `command` as its child.
  GuideStep(int number, QString title, CommandBase* command, QObject* parent = nullptr);

  int Number() const { return m_number; }
  const QString& Title() const { return m_title; }
  CommandBase* Command() const { return m_command; }

  const QString& Detail() const { return m_detail; }
  void SetDetail(const QString& value);
  // The button's label; empty hides the button. Also announces "HasAction".
  const QString& ActionText() const { return m_actionText; }
  void SetActionText(const QString& value);
  bool HasAction() const { return !m_actionText.isEmpty(); }
  // Both setters also announce "IsTodo".
  bool IsDone() const { return m_isDone; }
  void SetIsDone(bool value);
  bool IsCurrent() const { return m_isCurrent; }
  void SetIsCurrent(bool value);
  bool IsTodo() const { return !m_isDone && !m_isCurrent; }

 signals:
  void detailChanged();
  void actionTextChanged();
  void hasActionChanged();
  void isDoneChanged();
  void isCurrentChanged();
  void isTodoChanged();

 private:
  const int m_number;
  const QString m_title;
  CommandBase* const m_command;
  QString m_detail;
  QString m_actionText;
  bool m_isDone = false;
  bool m_isCurrent = false;
};

// The first Upload row that is not ready: its group's target and its flag.
struct GuideRowToFix {
  QString Target;
  QString Flag;
};

// What the guide reads of the account and the Upload tab.
struct GuidePeerFacts {
  bool SignedIn = false;   // the sign-in holds a non-empty API token
  QString AccountStatus;   // the account view model's status line
  int Groups = 0;          // rows of the Upload tab
  int Ready = 0;           // ticked rows that are ready
  bool IsUploading = false;
  QString UploadButtonText;
  std::optional<GuideRowToFix> NextRowToFix;
};

// Everything the steps are computed from.
struct GuideFacts {
  int Folders = 0;          // folders named by the folder text
  bool HasRows = false;     // the frames table has rows
  long long Lights = 0;     // rows that are readable light frames
  bool IsRunning = false;   // a scan runs
  bool IsUploadSurface = false;
  bool Sent = false;        // some row is on the service
  GuidePeerFacts Peers;
};

// One step's computed state.
struct GuideStepState {
  bool Done = false;
  QString Detail;
  QString ActionText;
};

inline constexpr int kGuideStepCount = 5;

// The five steps, in order, for the given facts. Pure.
std::array<GuideStepState, kGuideStepCount> ComputeGuideSteps(const GuideFacts& facts);

}  // namespace Brannic::App::ViewModels
