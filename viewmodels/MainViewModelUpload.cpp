#include "viewmodels/MainViewModel.h"

#include <algorithm>

#include "service/SyncJsonContext.h"
#include "sessions/UploadPayloadBuilder.h"
#include "sessions/UserNumbers.h"
#include "storage/json/JsonValue.h"
#include "storage/json/JsonWriter.h"
#include "viewmodels/BatchViewModel.h"

namespace Brannic::App::ViewModels {

namespace {

// Writes `value` again through `writer`, members in the order the text gave
// them. The depth is bounded by the parser's limit.
void Rewrite(const Json::Value& value, Json::Writer& writer) {
  switch (value.kind) {
    case Json::Value::Kind::Null: writer.Null(); return;
    case Json::Value::Kind::Bool: writer.Bool(value.boolean); return;
    case Json::Value::Kind::Integer: writer.Integer(value.integer); return;
    case Json::Value::Kind::Unsigned:
      // Beyond the signed range only as the nearest double: no record field
      // comes near it.
      if (value.unsignedInteger <= static_cast<std::uint64_t>(INT64_MAX)) {
        writer.Integer(static_cast<std::int64_t>(value.unsignedInteger));
      } else {
        writer.Number(static_cast<double>(value.unsignedInteger));
      }
      return;
    case Json::Value::Kind::Float: writer.Number(value.floating); return;
    case Json::Value::Kind::String: writer.String(std::string_view(value.text)); return;
    case Json::Value::Kind::Array:
      writer.BeginArray();
      for (const Json::Value& item : value.items) Rewrite(item, writer);
      writer.EndArray();
      return;
    case Json::Value::Kind::Object:
      writer.BeginObject();
      for (const Json::Member& member : value.members) {
        writer.Name(member.name);
        Rewrite(member.value, writer);
      }
      writer.EndObject();
      return;
  }
}

// The account's API client and label text for the Upload tab. Its staging
// polls wait on the client's clock.
class AccountUploadChannel final : public UploadChannel {
 public:
  explicit AccountUploadChannel(PublishViewModel& account) : m_account(account) {}
  QString Labels() const override { return m_account.Labels(); }
  Sync::CorvaneClient& Client() override { return m_account.Client(); }
  std::shared_ptr<Sync::Clock> StagingClock() const override { return m_account.ClientClock(); }

 private:
  PublishViewModel& m_account;
};

// The row the preview shows: the first selected row still in the table, else
// the first ticked and ready row, else the first row; null without rows.
BatchGroupRowPtr PreviewRow(const BatchViewModel::RowList& groups, const BatchViewModel::RowList& selection) {
  for (const BatchGroupRowPtr& row : selection) {
    if (row != nullptr && std::find(groups.begin(), groups.end(), row) != groups.end()) return row;
  }
  for (const BatchGroupRowPtr& row : groups) {
    if (row->IsIncluded() && row->IsReady()) return row;
  }
  return groups.empty() ? nullptr : groups.front();
}

}  // namespace

void MainViewModel::CreateBatch() {
  m_uploadChannel = std::make_unique<AccountUploadChannel>(*m_publish);
  m_batch = new BatchViewModel(*m_publish, *m_uploadChannel, m_settings, this);
  m_batch->RequestConfirm = [this](const QString& title, const QString& message, std::function<void()> action) {
    RequestConfirm(title, message, std::move(action), QStringLiteral("Create"), false);
  };
  connect(m_batch, &BatchViewModel::isUploadingChanged, this, [this] {
    if (!m_batch->IsUploading()) RebuildSessions();
  });
  connect(m_batch, &BatchViewModel::syncNotesChanged, this, [this] { RebuildSessions(); });
}

void MainViewModel::PreviewUpload() { PreviewUpload(*m_batch, m_batchSelection); }

void MainViewModel::PreviewUpload(const BatchViewModel& batch, const std::vector<BatchGroupRowPtr>& selection) {
  // The row to preview: the selected one, else the first.
  const BatchGroupRowPtr row = PreviewRow(batch.Groups(), selection);
  if (row == nullptr) {
    SetStatus(QStringLiteral("Scan a folder first - then this shows what its upload would send."), false);
    return;
  }
  ShowPreview(batch, *row);
}

void MainViewModel::ShowPreview(const BatchViewModel& batch, const BatchGroupRow& row) {
  const BatchGroup& group = *row.Group();
  const QString& target = group.Target;

  // The frames that can go up; those not on the service yet are sent.
  std::vector<FrameRowPtr> frames;
  for (const FrameRowPtr& frame : group.Frames) {
    if (frame->CanUpload()) frames.push_back(frame);
  }
  const auto toSend = std::count_if(frames.begin(), frames.end(), [](const FrameRowPtr& f) { return !f->IsSynced(); });
  const auto onService = static_cast<long long>(frames.size()) - toSend;
  const QStringList labels =
      UploadPayloadBuilder::ParseLabels(batch.Channel() != nullptr ? batch.Channel()->Labels() : QString());
  const std::shared_ptr<const NinaSessionFiles> sessionFiles = batch.SessionFiles();

  // The title.
  Set(m_previewTitle, QStringLiteral("What gets sent: ") + target, KnownProperty::PreviewTitle);

  // The summary lines.
  QStringList lines;
  QString line = QStringLiteral("Frames: ") + UserNumbers::Grouped(toSend) + QStringLiteral(" to send");
  if (onService > 0) line += QStringLiteral(" (") + UserNumbers::Grouped(onService) + QStringLiteral(" already on Corvane)");
  lines.append(line);
  line = QStringLiteral("Filed under: ") + target;
  if (const ProjectPtr project = row.SelectedProject(); project != nullptr && project->Id != 0) {
    line += QStringLiteral(" (project ") + project->Name.value_or(QString()) + QStringLiteral(")");
  }
  lines.append(line);
  lines.append(QStringLiteral("Location: ") +
               (row.SelectedLocation() ? row.SelectedLocation()->ToString() : QStringLiteral("not chosen yet")));
  lines.append(QStringLiteral("Equipment: ") +
               (row.SelectedEquipment() ? row.SelectedEquipment()->DisplayName() : QStringLiteral("not chosen yet")));
  lines.append(labels.isEmpty() ? QStringLiteral("Tags: none") : QStringLiteral("Tags: ") + labels.join(QStringLiteral(", ")));
  if (sessionFiles != nullptr) {
    long long withSession = 0;
    for (const FrameRowPtr& frame : frames) {
      const Engine::FrameResult& result = frame->Result();
      withSession += sessionFiles->FindFrame(result.Path, result.Header.get(), result.DateObs) != nullptr ? 1 : 0;
    }
    lines.append(QStringLiteral("NINA session data: for ") + UserNumbers::Grouped(withSession) +
                 QStringLiteral(" of these frames"));
  } else {
    lines.append(QStringLiteral("NINA session data: none"));
  }
  lines.append(QString());
  lines.append(QStringLiteral("The images themselves are never sent. Each frame goes up as one record like the one "
                              "below (the first frame of this row):"));
  Set(m_previewSummary, lines.join(QLatin1Char('\n')), KnownProperty::PreviewSummary);

  // The record of the first frame still to send, else of the first frame.
  const auto first = std::find_if(frames.begin(), frames.end(), [](const FrameRowPtr& f) { return !f->IsSynced(); });
  const FrameRowPtr frame = first != frames.end() ? *first : frames.empty() ? nullptr : frames.front();
  QString json;
  if (frame == nullptr) {
    json = QStringLiteral("(no frame in this row can be uploaded)");
  } else {
    frame->SetTargetName(target);
    try {
      const Sync::NinaUploadRequest record = UploadPayloadBuilder::Build(frame.get(), labels, sessionFiles.get());
      json = Indent(QString::fromStdString(record.ToJson()));
    } catch (const UploadPayloadBuilder::Refusal& refusal) {
      // The preview stays usable: it says why this frame cannot go up, in
      // the words the upload would use.
      json = QStringLiteral("Could not prepare frames: ") + QString::fromUtf8(refusal.what());
    }
  }
  Set(m_previewJson, json, KnownProperty::PreviewJson);

  // Show the preview.
  Set(m_isPreviewVisible, true, KnownProperty::IsPreviewVisible);
}

void MainViewModel::ClosePreview() { Set(m_isPreviewVisible, false, KnownProperty::IsPreviewVisible); }

Command* MainViewModel::PreviewUploadCommand() {
  return CommandOnce(m_previewUploadCommand, [this] { return new Command([this] { PreviewUpload(); }, {}, this); });
}

Command* MainViewModel::ClosePreviewCommand() {
  return CommandOnce(m_closePreviewCommand, [this] { return new Command([this] { ClosePreview(); }, {}, this); });
}

QString MainViewModel::Indent(const QString& json) {
  // The record's own contract (escapes, named non-finite numbers, depth), laid
  // out one member or element a line, so the preview shows the characters
  // the upload sends.
  Json::Options options = Sync::SyncJsonContext::Default();
  options.layout = Json::Layout::Indented;
  try {
    const QByteArray utf8 = json.toUtf8();
    const Json::Value document = Json::Parse(std::string_view(utf8.constData(), utf8.size()), options.maxDepth);
    Json::Writer writer(options);
    Rewrite(document, writer);
    return QString::fromStdString(writer.Take());
  } catch (const Json::ReadError&) {
    // Not JSON (never the case for a record): shown as it came.
    return json;
  }
}

}  // namespace Brannic::App::ViewModels
