#include <exception>
#include <functional>
#include <unordered_set>

#include <QDateTime>
#include <QPointer>

#include "sessions/UploadLedger.h"
#include "sessions/UploadPayloadBuilder.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/WorkerThreads.h"

namespace Brannic::App::ViewModels {

namespace {

QString Number(long long value) { return QString::number(value); }
QString Plural(long long count) { return count == 1 ? QString() : QStringLiteral("s"); }

// What the user can do about a ledger write that failed, after its cause.
QString LedgerAdvice(UploadLedger::WriteProblem problem) {
  switch (problem) {
    case UploadLedger::WriteProblem::NoSpace:
      return QStringLiteral("free some disk space.");
    case UploadLedger::WriteProblem::NotWritable:
      return QStringLiteral("its folder or file cannot be written; check their permissions.");
    case UploadLedger::WriteProblem::Busy:
      return QStringLiteral("another program kept it locked; close other copies of this program.");
    case UploadLedger::WriteProblem::None:
    case UploadLedger::WriteProblem::Other:
      break;
  }
  return QStringLiteral("the disk reported an error.");
}

const QString& Synced() {
  static const QString text = QString::fromLatin1(FrameRow::kSynced);
  return text;
}

const QString& Light() {
  static const QString text = QString::fromLatin1(FrameRow::kLight);
  return text;
}

QStringList LedgerKeys(const BatchViewModel::FrameList& frames) {
  QStringList keys;
  keys.reserve(static_cast<qsizetype>(frames.size()));
  for (const FrameRowPtr& frame : frames) keys.append(UploadLedger::Key(*frame));
  return keys;
}

// The records of a group, or the refusal of its first frame the builder
// refused.
struct RecordsOrRefusal {
  QList<Sync::NinaUploadRequest> Records;
  std::optional<QString> Refusal;
};

// Any thread: touches nothing but its arguments and the frames' files.
RecordsOrRefusal BuildRecords(const std::vector<UploadPayloadBuilder::FrameInput>& inputs, const QStringList& labels,
                              const NinaSessionFiles* sessionFiles) {
  RecordsOrRefusal built;
  built.Records.reserve(static_cast<qsizetype>(inputs.size()));
  try {
    for (const UploadPayloadBuilder::FrameInput& input : inputs) {
      built.Records.append(UploadPayloadBuilder::Build(input, labels, sessionFiles));
    }
  } catch (const UploadPayloadBuilder::Refusal& refusal) {
    built.Records.clear();
    built.Refusal = QString::fromUtf8(refusal.what());
  }
  return built;
}

}  // namespace

BatchViewModel::BatchViewModel(BatchAccount& account, UploadChannel& channel, AppSettings& settings,
                               QObject* parent)
    : BatchViewModel(account, settings, parent) {
  m_uploadChannel = &channel;
}

QString BatchViewModel::UploadRunText(const UploadTally& tally, bool stillFiling) {
  const auto rows = [](long long count) {
    return count == 1 ? QStringLiteral("its row") : QStringLiteral("their rows");
  };
  const long long n = tally.Groups;
  const long long failed = tally.Failed;
  const long long sent = n - failed;

  // Nothing sent and nothing failed: no group was uploaded either.
  if (failed == 0 && n > 0 && tally.NothingNew == n) return QStringLiteral("Nothing new to upload.");

  // Every row processed counts unless its send failed ("Nothing new to
  // upload." is no failure); with failures the text says how many and where
  // to look.
  QString text;
  if (failed == 0) {
    text = QStringLiteral("Uploaded ") + Number(n) + QStringLiteral(" group") + Plural(n);
  } else if (sent == 0) {
    text = QStringLiteral("Nothing uploaded - ") + Number(failed) + QStringLiteral(" group") + Plural(failed) +
           QStringLiteral(" failed, see ") + rows(failed);
  } else {
    text = QStringLiteral("Uploaded ") + Number(sent) + QStringLiteral(" of ") + Number(n) +
           QStringLiteral(" groups - ") + Number(failed) + QStringLiteral(" failed, see ") + rows(failed);
  }

  if (stillFiling) {
    text += failed == 0 ? QStringLiteral(" - ") : QStringLiteral(". ");
    text += QStringLiteral("Corvane is still filing ") + Number(tally.Polls) +
            QStringLiteral(" of them into your projects; you can carry on meanwhile.");
  } else {
    // Filed only when every group was sent and every poll saw its batch
    // filed; a poll that failed or ran out of time confirmed nothing.
    if (tally.NotFiled > 0) {
      text += QStringLiteral("; ") + Number(tally.NotFiled) +
              QStringLiteral(" had frames Corvane could not file - upload again to retry them");
    }
    if (tally.Unconfirmed > 0) {
      text += QStringLiteral("; Corvane's filing of ") + Number(tally.Unconfirmed) +
              QStringLiteral(" could not be confirmed - see ") + rows(tally.Unconfirmed);
    }
    if (failed == 0 && tally.Polls > 0 && tally.NotFiled == 0 && tally.Unconfirmed == 0) {
      text += QStringLiteral(" and filed on Corvane");
    }
    text += QStringLiteral(".");
  }

  // The frames count as uploaded (or as to send again) for the rest of the
  // run either way; what a restart will believe is another matter.
  if (tally.Unrecorded != UploadLedger::WriteProblem::None) {
    text += QStringLiteral(
                " The upload record on this computer could not be saved, so after a restart these frames would be "
                "sent again - ") +
            LedgerAdvice(tally.Unrecorded);
  }
  if (tally.Unforgotten != UploadLedger::WriteProblem::None && !stillFiling) {
    text += QStringLiteral(
                " The upload record on this computer could not be updated, so after a restart the frames to retry "
                "would count as uploaded - ") +
            LedgerAdvice(tally.Unforgotten);
  }
  return text;
}

QCoro::Task<> BatchViewModel::UploadReadyAsync() {
  if (m_uploadChannel == nullptr) co_return;
  // Steps after an await check that the view model is still there; rows,
  // groups and frames are held by the run itself.
  const QPointer<BatchViewModel> self(this);

  // The labels, once for the whole run.
  const QStringList labels = UploadPayloadBuilder::ParseLabels(m_uploadChannel->Labels());

  // The rows to send, in table order; later changes to Groups (a rebuild,
  // a merge) do not change what this run sends.
  RowList rows;
  for (const BatchGroupRowPtr& row : m_groups) {
    if (row->IsIncluded() && row->IsReady()) rows.push_back(row);
  }
  if (rows.empty()) {
    SetUploadStatus(QStringLiteral("Nothing ready to upload."));
    co_return;
  }

  // One group after the other; each send may leave a poll running.
  const auto n = static_cast<long long>(rows.size());
  m_uploadTally = UploadTally{};
  m_uploadTally.Groups = static_cast<int>(n);
  std::vector<QCoro::Task<StagingEnd>> polls;
  SetIsUploading(true);
  try {
    for (long long i = 0; i < n; ++i) {
      const BatchGroupRowPtr& row = rows[static_cast<std::size_t>(i)];
      SetUploadStatus(QStringLiteral("Group ") + Number(i + 1) + QStringLiteral("/") + Number(n) +
                      QStringLiteral(": ") + row->Group()->Target + QStringLiteral("…"));
      GroupSend send = co_await UploadGroupAsync(row, labels);
      if (!self) co_return;
      if (send.Outcome == GroupOutcome::Failed) ++m_uploadTally.Failed;
      if (send.Outcome == GroupOutcome::NothingNew) ++m_uploadTally.NothingNew;
      if (m_uploadTally.Unrecorded == UploadLedger::WriteProblem::None) m_uploadTally.Unrecorded = send.LedgerProblem;
      if (send.Poll) polls.push_back(std::move(*send.Poll));
    }
  } catch (...) {
    // An unexpected error must not leave the Upload button off for good.
    if (self) SetIsUploading(false);
    throw;
  }
  // The run is over: the Upload button comes back.
  SetIsUploading(false);

  m_uploadTally.Polls = static_cast<int>(polls.size());
  if (polls.empty()) {
    SetUploadStatus(UploadRunText(m_uploadTally, false));
    co_return;
  }
  SetUploadStatus(UploadRunText(m_uploadTally, true));
  // The polls run side by side; the run ends with the last of them. A poll
  // that failed unexpectedly is reported once all have ended.
  std::exception_ptr pollError;
  std::vector<StagingEnd> ends;
  for (QCoro::Task<StagingEnd>& poll : polls) {
    try {
      ends.push_back(co_await std::move(poll));
    } catch (...) {
      if (!pollError) pollError = std::current_exception();
    }
  }
  // A poll may have put frames back to "light".
  if (self) emit syncNotesChanged();
  if (pollError) std::rethrow_exception(pollError);
  if (!self) co_return;

  // Report the groups whose filing failed or was not seen to its end.
  for (const StagingEnd& end : ends) {
    if (end.Filing == FilingOutcome::FramesFailed) ++m_uploadTally.NotFiled;
    if (end.Filing == FilingOutcome::Unconfirmed) ++m_uploadTally.Unconfirmed;
    if (m_uploadTally.Unforgotten == UploadLedger::WriteProblem::None) m_uploadTally.Unforgotten = end.LedgerProblem;
  }
  SetUploadStatus(UploadRunText(m_uploadTally, false));
}

QCoro::Task<BatchViewModel::GroupSend> BatchViewModel::UploadGroupAsync(BatchGroupRowPtr row, QStringList labels) {
  co_return co_await SendGroupAsync(std::move(row), std::move(labels));
}

QCoro::Task<BatchViewModel::GroupSend> BatchViewModel::SendGroupAsync(BatchGroupRowPtr row, QStringList labels) {
  const QPointer<BatchViewModel> self(this);
  const BatchGroupPtr group = row->Group();

  // Clear the last run's staging mark; a row needs both choices to be sent.
  row->SetStagingFailed(false);
  if (row->SelectedLocation() == nullptr || row->SelectedEquipment() == nullptr) {
    WriteUploadStatus(*row, QStringLiteral("Not assigned."));
    co_return GroupSend{};
  }

  // The frames not yet on the service, in the group's order.
  FrameList frames;
  for (const FrameRowPtr& frame : group->Frames) {
    if (frame->CanUpload() && !frame->IsSynced()) frames.push_back(frame);
  }
  if (frames.empty()) {
    WriteUploadStatus(*row, QStringLiteral("Nothing new to upload."));
    co_return GroupSend{GroupOutcome::NothingNew};
  }

  // The row's records are those of the sign-in whose lists they came from:
  // under another sign-in since (whose lists have not come yet), they are
  // not its to send, whatever user name it shows.
  const auto accountAtStart = UploadAccount();
  const auto signInAtStart = SignInNow();
  if (signInAtStart && signInAtStart != m_listsSignIn) {
    WriteUploadStatus(*row, QString::fromLatin1(kSignInChanged));
    co_return GroupSend{};
  }

  // The records carry the row's (possibly edited) target.
  const QString target = group->Target;
  for (const FrameRowPtr& frame : frames) frame->SetTargetName(target);

  // Show the send under way.
  const auto count = static_cast<long long>(frames.size());
  WriteUploadStatus(*row, QStringLiteral("Uploading ") + Number(count) + QStringLiteral(" frames…"));

  // One record per frame; a refused frame stops the whole group. Each
  // record reads the start of its file for the checksum, so the records are
  // built on a worker over copies of what they read of the rows; the rows
  // stay here.
  std::vector<UploadPayloadBuilder::FrameInput> inputs;
  inputs.reserve(frames.size());
  for (const FrameRowPtr& frame : frames) inputs.push_back(UploadPayloadBuilder::Input(*frame));
  // A named job: GCC 12 mishandles a lambda made into a std::function inside
  // the co_await expression.
  std::function<RecordsOrRefusal()> build = [inputs = std::move(inputs), labels, sessionFiles = m_sessionFiles] {
    return BuildRecords(inputs, labels, sessionFiles.get());
  };
  RecordsOrRefusal built = co_await OnWorkerAsync(m_workers, std::move(build));
  if (!self) co_return GroupSend{};
  if (built.Refusal) {
    WriteUploadStatus(*row, QStringLiteral("Could not prepare frames: ") + *built.Refusal);
    co_return GroupSend{};
  }
  QList<Sync::NinaUploadRequest> records = std::move(built.Records);

  // The build may have taken minutes, and the window was free meanwhile: a
  // sign-in as someone else (or a sign-out), or lists reloaded without the
  // chosen records, leave the row's choices changed or gone. The records go
  // only under the account the run found, whose lists the choices are from,
  // and only with both choices.
  const auto account = UploadAccount();
  const auto signIn = SignInNow();
  if (signIn != signInAtStart || account != accountAtStart || (signIn && signIn != m_listsSignIn)) {
    WriteUploadStatus(*row, QString::fromLatin1(kSignInChanged));
    co_return GroupSend{};
  }
  if (row->SelectedLocation() == nullptr || row->SelectedEquipment() == nullptr) {
    WriteUploadStatus(*row, QStringLiteral("Not assigned."));
    co_return GroupSend{};
  }

  // What is sent, and to which ledger account it will count, is fixed
  // here: the user may switch accounts or choices while the request runs.
  const qint64 locationId = row->SelectedLocation()->Id;
  const qint64 equipmentId = row->SelectedEquipment()->Id;
  const int sent = static_cast<int>(records.size());
  const auto result =
      co_await m_uploadChannel->Client().UploadBulkAsync(std::move(records), locationId, equipmentId);
  if (!self) co_return GroupSend{};
  if (result.Error) {
    WriteUploadStatus(*row, *result.Error);
    co_return GroupSend{};
  }

  // Without failed frames the frames count as uploaded, in the ledger of
  // the account that sent them, whoever is signed in by now.
  GroupSend send;
  const std::optional<Sync::BulkUploadResponse>& response = result.Value;
  const qint32 failed = response ? response->Failed : 0;
  if (failed <= 0) {
    send.Outcome = GroupOutcome::Sent;
    MarkSent(*row, frames, Synced());
    if (account) {
      send.LedgerProblem =
          UploadLedger::Current().Record(account->first, account->second, LedgerKeys(frames), target).Problem;
    }
    if (!group->MixedGear && !group->GearIdentity.isEmpty()) {
      m_settings.GearEquipment.insert(group->GearIdentity, equipmentId);
      m_settings.Save();
    }
  }

  // Report what the service received.
  const qint32 received = response ? response->Received : sent;
  QString status = QStringLiteral("Uploaded ") + Number(received) + QStringLiteral(" frames");
  status += failed > 0 ? QStringLiteral(" (") + Number(failed) + QStringLiteral(" failed).") : QStringLiteral(".");
  WriteUploadStatus(*row, status);

  // With failed frames nothing was marked or recorded: the next run
  // sends the whole group again, and there is nothing to follow.
  if (failed > 0 || !response || !response->BatchId || response->BatchId->isEmpty()) co_return send;
  send.Poll = PollStagingAsync(row, *response->BatchId, sent, std::move(frames), account, signIn);
  co_return send;
}

QCoro::Task<BatchViewModel::StagingEnd> BatchViewModel::PollStagingAsync(
    BatchGroupRowPtr row, QString batchId, int sent, FrameList frames,
    std::optional<std::pair<QString, QString>> account, std::optional<std::uint64_t> signIn) {
  if (m_uploadChannel == nullptr) co_return StagingEnd{};
  const QPointer<BatchViewModel> self(this);
  const std::shared_ptr<Sync::Clock> clock = m_uploadChannel->StagingClock();
  const QString uploaded = QStringLiteral("Uploaded ") + Number(sent);

  // How long the service may take to file the batch.
  const QDateTime deadline =
      clock->UtcNow().addSecs(std::chrono::duration_cast<std::chrono::seconds>(kStagingLimit).count());
  for (;;) {
    // Give up once that time has passed.
    if (clock->UtcNow() >= deadline) {
      WriteUploadStatus(*row, row->Status() + QStringLiteral(" (staging still running after 30 minutes)"));
      co_return StagingEnd{};
    }
    co_await clock->Delay(kStagingInterval, {});
    if (!self) co_return StagingEnd{};
    // The batch belongs to the sign-in that sent it: asking about it under
    // another token would hand that account its id.
    if (SignInNow() != signIn) {
      WriteUploadStatus(*row, row->Status() + QStringLiteral(" (no longer followed: the Corvane sign-in changed)"));
      co_return StagingEnd{};
    }
    const auto result = co_await m_uploadChannel->Client().GetStagingProgressAsync(batchId);
    if (!self) co_return StagingEnd{};

    // A failed poll ends the wait; no answer yet tries again.
    if (result.Error) {
      WriteUploadStatus(*row, row->Status() + QStringLiteral(" (staging poll failed: ") + *result.Error +
                                  QStringLiteral(")"));
      co_return StagingEnd{};
    }
    if (!result.Value) continue;

    // Show the filing progress.
    const Sync::StagingProgressResponse& progress = *result.Value;
    const qint64 failed = progress.Failed();
    QString status = uploaded + QStringLiteral(" - Corvane has filed ") + Number(progress.Completed()) +
                     QStringLiteral(" of ") + Number(progress.Total);
    if (failed > 0) status += QStringLiteral(", ") + Number(failed) + QStringLiteral(" failed");
    status += QStringLiteral(".");
    WriteUploadStatus(*row, status);

    // Wait while frames are still pending or being filed.
    if (progress.Pending() != 0 || progress.Processing() != 0) continue;

    // The whole batch leaves the ledger, filed frames too, so the next
    // run sends it again; under the account it was recorded for.
    if (failed > 0) {
      StagingEnd end{FilingOutcome::FramesFailed};
      row->SetStagingFailed(true);
      MarkSent(*row, frames, Light());
      if (account) {
        end.LedgerProblem =
            UploadLedger::Current().Forget(account->first, account->second, LedgerKeys(frames)).Problem;
      }
      WriteUploadStatus(*row, row->Status() + QStringLiteral(" Upload again to retry the failed frames."));
      co_return end;
    }

    // Everything filed.
    WriteUploadStatus(*row, uploaded + QStringLiteral(" and filed on Corvane."));
    co_return StagingEnd{FilingOutcome::Filed};
  }
}

void BatchViewModel::WriteUploadStatus(BatchGroupRow& row, const QString& text) {
  row.SetStatus(text);
  const BatchGroupRowPtr current = RowWithIdentity(row.Group()->Identity());
  if (current != nullptr && current.get() != &row) current->SetStatus(text);
}

void BatchViewModel::MarkSent(const BatchGroupRow& row, const FrameList& frames, const QString& syncNote) {
  for (const FrameRowPtr& frame : frames) frame->SetSyncNote(syncNote);
  const BatchGroupRowPtr current = RowWithIdentity(row.Group()->Identity());
  if (current == nullptr || current.get() == &row) return;
  // Frames of the same files read again by a new scan are other objects.
  std::unordered_set<const FrameRow*> sentRows;
  for (const FrameRowPtr& frame : frames) sentRows.insert(frame.get());
  const QStringList keys = LedgerKeys(frames);
  const QSet<QString> sentKeys(keys.begin(), keys.end());
  for (const FrameRowPtr& frame : current->Group()->Frames) {
    if (!sentRows.contains(frame.get()) && frame->CanUpload() && sentKeys.contains(UploadLedger::Key(*frame))) {
      frame->SetSyncNote(syncNote);
    }
  }
}

}  // namespace Brannic::App::ViewModels
