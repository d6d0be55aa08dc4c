// The new-location overlay and the rows' "Create…" action: locations and
// equipment made on the service from the Upload tab.
//
// Every service call is awaited on the UI thread, and the user may regroup
// the table or sign in as someone else meanwhile. So rows are never trusted
// across an await: the groups' identities are noted before it, and the rows
// holding those groups in Groups when the service answers are the ones that
// get the new record. Nor is the account: a record is listed and assigned
// only while the account it was made in is still signed in, and a creation
// whose account changed sends nothing more.

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <QPointer>

#include "engine/base/Numbers.h"
#include "sessions/UserNumbers.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/FireAndForget.h"

namespace Brannic::App::ViewModels {

namespace {

constexpr double kLatitudeLimit = 90;
constexpr double kLongitudeLimit = 180;

// The characters between the degrees, minutes and seconds of a typed angle.
constexpr char16_t kAngleSeparators[] = u" :\u00B0'\"\u2032\u2033";

bool IsAngleSeparator(QChar c) {
  for (const char16_t separator : kAngleSeparators) {
    if (separator != 0 && c == QChar(separator)) return true;
  }
  return false;
}

// A finite invariant number, or none ("NaN" and values past the double range
// read as numbers to the parser, but are no measurement).
std::optional<double> FiniteNumber(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const std::optional<double> value = Engine::ParseDouble(std::string_view(utf8.constData(), utf8.size()));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Coordinates as the overlay shows them: at most five decimals, invariant.
QString Degrees(double value) { return UserNumbers::Trimmed(value, 5, QLocale::c()); }

QString Rows(qsizetype n) { return QString::number(n) + QStringLiteral(" row") + (n == 1 ? QString() : QStringLiteral("s")); }

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString NoCoordinatesHint() {
  return QStringLiteral(" The frames carry no site coordinates: type a place name and Find, or enter them.");
}

bool HasPosition(const BatchGroup& group) { return group.Latitude != 0 || group.Longitude != 0; }

std::vector<BatchGroupIdentity> IdentitiesOf(const BatchViewModel::RowList& rows) {
  std::vector<BatchGroupIdentity> identities;
  for (const BatchGroupRowPtr& row : rows) {
    BatchGroupIdentity identity = row->Group()->Identity();
    if (std::find(identities.begin(), identities.end(), identity) == identities.end()) {
      identities.push_back(std::move(identity));
    }
  }
  return identities;
}

}  // namespace

void BatchViewModel::SetRecordServices(Sync::CorvaneClient& client, Sync::PlaceLookup& places) {
  m_client = &client;
  m_places = &places;
}

// --- Overlay properties ----------------------------------------------------------------

void BatchViewModel::SetIsNewLocationVisible(bool value) {
  Set(m_isNewLocationVisible, value, KnownProperty::IsNewLocationVisible);
}
void BatchViewModel::SetNewLocationFor(const QString& value) {
  Set(m_newLocationFor, value, KnownProperty::NewLocationFor);
}
void BatchViewModel::SetNewLocationName(const QString& value) {
  Set(m_newLocationName, value, KnownProperty::NewLocationName);
}
void BatchViewModel::SetNewLocationLatitude(const QString& value) {
  Set(m_newLocationLatitude, value, KnownProperty::NewLocationLatitude);
}
void BatchViewModel::SetNewLocationLongitude(const QString& value) {
  Set(m_newLocationLongitude, value, KnownProperty::NewLocationLongitude);
}
void BatchViewModel::SetNewLocationElevation(const QString& value) {
  Set(m_newLocationElevation, value, KnownProperty::NewLocationElevation);
}
void BatchViewModel::SetNewLocationFound(const QString& value) {
  Set(m_newLocationFound, value, KnownProperty::NewLocationFound);
}
void BatchViewModel::SetNewLocationError(const QString& value) {
  Set(m_newLocationError, value, KnownProperty::NewLocationError);
}
void BatchViewModel::SetNewLocationAlsoEquipment(bool value) {
  Set(m_newLocationAlsoEquipment, value, KnownProperty::NewLocationAlsoEquipment);
}
void BatchViewModel::SetCanAlsoCreateEquipment(bool value) {
  Set(m_canAlsoCreateEquipment, value, KnownProperty::CanAlsoCreateEquipment);
}
void BatchViewModel::SetNewLocationEquipmentText(const QString& value) {
  Set(m_newLocationEquipmentText, value, KnownProperty::NewLocationEquipmentText);
}
void BatchViewModel::SetIsCreatingLocation(bool value) {
  Set(m_isCreatingLocation, value, KnownProperty::IsCreatingLocation);
}

// --- Angles --------------------------------------------------------------------------------

std::optional<double> BatchViewModel::ParseAngle(const QString& text, double limit) {
  // Trimmed, upper-cased.
  QString s = text.trimmed().toUpper();
  if (s.isEmpty()) return std::nullopt;

  // Either mark makes it negative: "-33 S" is -33.
  const bool negative = s.startsWith(QLatin1Char('-')) || s.endsWith(QLatin1Char('S')) || s.endsWith(QLatin1Char('W'));

  // Signs in front, hemisphere letters behind, then white space.
  qsizetype begin = 0;
  while (begin < s.size() && (s[begin] == QLatin1Char('-') || s[begin] == QLatin1Char('+'))) ++begin;
  qsizetype end = s.size();
  while (end > begin && QStringView(u"NSEW").contains(s[end - 1])) --end;
  s = s.mid(begin, end - begin).trimmed();

  // Degrees; degrees and minutes; or degrees, minutes and seconds.
  QStringList parts;
  QString part;
  for (const QChar c : std::as_const(s)) {
    if (IsAngleSeparator(c)) {
      if (!part.isEmpty()) parts.append(part);
      part.clear();
    } else {
      part.append(c);
    }
  }
  if (!part.isEmpty()) parts.append(part);
  if (parts.isEmpty() || parts.size() > 3) return std::nullopt;

  // Each part a finite number, not negative; minutes and seconds below 60.
  double values[3] = {0, 0, 0};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    QString number = parts[i];
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    const std::optional<double> value = FiniteNumber(number);
    if (!value || *value < 0) return std::nullopt;
    if (i > 0 && *value >= 60) return std::nullopt;
    values[i] = *value;
  }

  // The limit itself is accepted; the sign comes last.
  const double angle = values[0] + values[1] / 60 + values[2] / 3600;
  if (!std::isfinite(angle) || angle > limit) return std::nullopt;
  return negative ? -angle : angle;
}

// --- Opening and closing the overlay --------------------------------------------------------

void BatchViewModel::OpenNewLocation(RowList rows) {
  // Signed out: nothing to create the location in.
  if (!SignedIn()) {
    SetUploadStatus(QStringLiteral("Sign in to Corvane first."));
    return;
  }
  // The rows it is for: the first with a position gives the coordinates, the
  // first with a real site name the name.
  m_newLocationRows = std::move(rows);
  BatchGroupRowPtr coordinatesRow;
  BatchGroupRowPtr nameRow;
  for (const BatchGroupRowPtr& row : m_newLocationRows) {
    if (coordinatesRow == nullptr && HasPosition(*row->Group())) coordinatesRow = row;
    const QString site = row->Group()->LocationNameOrCoords();
    if (nameRow == nullptr && !site.startsWith(QLatin1String("Auto:")) && site != QLatin1String("Imported location")) {
      nameRow = row;
    }
  }

  // The boxes start from those rows, or empty.
  SetNewLocationName(nameRow != nullptr ? nameRow->Group()->LocationNameOrCoords() : QString());
  if (coordinatesRow != nullptr) {
    const BatchGroup& group = *coordinatesRow->Group();
    SetNewLocationLatitude(Degrees(group.Latitude));
    SetNewLocationLongitude(Degrees(group.Longitude));
    SetNewLocationElevation(group.Elevation != 0 ? UserNumbers::Trimmed(group.Elevation, 0, QLocale::c()) : QString());
  } else {
    SetNewLocationLatitude(QString());
    SetNewLocationLongitude(QString());
    SetNewLocationElevation(QString());
  }
  SetNewLocationError(QString());
  SetNewLocationFound(QString());
  m_placeholderName.reset();

  // What the location is for.
  const auto count = m_newLocationRows.size();
  if (count == 0) {
    SetNewLocationFor(QStringLiteral("It will be added to your account; pick it on any row afterwards."));
  } else if (count == 1) {
    const BatchGroupRow& row = *m_newLocationRows.front();
    SetNewLocationFor(QStringLiteral("For ") + row.Group()->Target + QStringLiteral(" (") +
                      QString::number(row.FrameCount()) + QStringLiteral(" frames).") +
                      (coordinatesRow != nullptr ? QStringLiteral(" Coordinates from the frames' headers.")
                                                 : NoCoordinatesHint()));
  } else {
    qsizetype frames = 0;
    for (const BatchGroupRowPtr& row : m_newLocationRows) frames += row->FrameCount();
    SetNewLocationFor(QStringLiteral("For the ") + QString::number(count) + QStringLiteral(" selected rows (") +
                      QString::number(frames) + QStringLiteral(" frames).") +
                      (coordinatesRow != nullptr ? QString() : NoCoordinatesHint()));
  }

  // Offer to create the rows' missing equipment along with it.
  BatchGroupRowPtr equipmentRow;
  for (const BatchGroupRowPtr& row : m_newLocationRows) {
    if (row->NeedsEquipmentCreate()) {
      equipmentRow = row;
      break;
    }
  }
  SetCanAlsoCreateEquipment(equipmentRow != nullptr);
  SetNewLocationAlsoEquipment(equipmentRow != nullptr);
  SetNewLocationEquipmentText(equipmentRow != nullptr
                                  ? QStringLiteral("Also create equipment ") +
                                        Quoted(equipmentRow->ProposedEquipment().Name.value_or(QString()))
                                  : QString());
  // Show the overlay.
  SetIsNewLocationVisible(true);
}

void BatchViewModel::CancelNewLocation() { SetIsNewLocationVisible(false); }

// --- Place lookup --------------------------------------------------------------------------------

QCoro::Task<bool> BatchViewModel::LookUpAsync() {
  // A name to look up.
  const QString name = m_newLocationName.trimmed();
  if (name.isEmpty()) {
    SetNewLocationError(QStringLiteral("Type a place name to look up."));
    co_return false;
  }
  // Ask the place service, the overlay showing the wait.
  SetIsCreatingLocation(true);
  SetNewLocationError(QString());
  SetNewLocationFound(QStringLiteral("Looking up…"));
  const QPointer<BatchViewModel> self(this);
  Sync::PlaceLookupResult result;
  std::exception_ptr failure;
  try {
    if (m_places != nullptr) result = co_await m_places->FindAsync(name);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return false;
  // Cleared whatever happened; an unexpected error goes on to the caller.
  SetIsCreatingLocation(false);
  if (failure) std::rethrow_exception(failure);

  if (result.Found) {
    // Found: the coordinates go into the boxes.
    SetNewLocationLatitude(Degrees(result.Latitude));
    SetNewLocationLongitude(Degrees(result.Longitude));
    SetNewLocationFound(QStringLiteral("Found: ") + result.DisplayName.value_or(QString()) +
                        QStringLiteral(". Check it is the right place before you Create."));
    co_return true;
  }
  // The coordinate boxes stay as they were.
  SetNewLocationFound(QStringLiteral("No town or village called ") + Quoted(name) +
                      QStringLiteral(" found. Enter coordinates, or Create to save it without them (0, 0) and set "
                                     "them on the website later."));
  co_return false;
}

QCoro::Task<> BatchViewModel::FindNewLocationAsync() { co_await LookUpAsync(); }

// --- Creating from the overlay --------------------------------------------------------------------

QCoro::Task<> BatchViewModel::CreateNewLocationAsync() {
  // A name is required.
  const QString name = m_newLocationName.trimmed();
  if (name.isEmpty()) {
    SetNewLocationError(QStringLiteral("Give the location a name."));
    co_return;
  }
  // Without coordinates, ask once before saving a 0, 0 placeholder.
  const bool noCoordinates = m_newLocationLatitude.trimmed().isEmpty() && m_newLocationLongitude.trimmed().isEmpty();
  const bool placeholder = noCoordinates && m_placeholderName == name;
  if (noCoordinates && !placeholder) {
    m_placeholderName = name;
    SetNewLocationFound(QStringLiteral("No coordinates yet. Press Find to look the place name up, enter them, or "
                                       "press Create again to save it at 0, 0 and set the real position on the "
                                       "website later."));
    co_return;
  }
  // Read the coordinates.
  double latitude = 0;
  double longitude = 0;
  if (!placeholder) {
    const std::optional<double> lat = ParseAngle(m_newLocationLatitude, kLatitudeLimit);
    if (!lat) {
      SetNewLocationError(
          QStringLiteral("Latitude: decimal degrees (\u221290 to 90) or D M S, e.g. -23.25 or 23 15 00 S."));
      co_return;
    }
    const std::optional<double> lon = ParseAngle(m_newLocationLongitude, kLongitudeLimit);
    if (!lon) {
      SetNewLocationError(
          QStringLiteral("Longitude: decimal degrees (\u2212180 to 180) or D M S, e.g. 16.36 or 16 21 36 E."));
      co_return;
    }
    latitude = *lat;
    longitude = *lon;
  }
  // A finite number only: "NaN" and "1e999" read as numbers but are none.
  double elevation = 0;
  if (!m_newLocationElevation.trimmed().isEmpty()) {
    const std::optional<double> value = FiniteNumber(m_newLocationElevation.trimmed());
    if (!value) {
      SetNewLocationError(QStringLiteral("Elevation: metres, e.g. 1350 - or leave it empty."));
      co_return;
    }
    elevation = *value;
  }

  // The rows are noted by group identity: a rebuild during the wait makes
  // new rows for the same groups.
  SetIsCreatingLocation(true);
  SetNewLocationError(QString());
  const std::vector<BatchGroupIdentity> identities = IdentitiesOf(m_newLocationRows);
  const auto account = RecordAccount();
  const QPointer<BatchViewModel> self(this);
  std::exception_ptr failure;
  try {
    // Ask the service to create the location.
    Sync::CreateLocationRequest request;
    request.Name = name;
    request.Description =
        placeholder ? QStringLiteral("Coordinates unknown (placeholder 0, 0) - set the real position on the website")
                    : QStringLiteral("Created in the Corvane app");
    request.Latitude = latitude;
    request.Longitude = longitude;
    request.Altitude = elevation;
    Sync::ServiceResult<Sync::Location> created;
    if (m_client != nullptr) created = co_await m_client->CreateLocationAsync(std::move(request));
    if (!self) co_return;

    if (RecordAccount() != account) {
      // Made for the account signed in before: not one of this account's
      // records. The overlay stays open to create it here.
      SetNewLocationError(QString::fromUtf8(kAccountChangedWhileCreating));
    } else if (!created.Value) {
      // The overlay stays open.
      SetNewLocationError(created.Error.value_or(QStringLiteral("The location was not created.")));
    } else {
      // Created: the rows take it, and the equipment follows when asked for.
      const auto location = std::make_shared<const Sync::Location>(*created.Value);
      m_account.AddLocation(location);
      const RowList rows = RowsWithIdentities(identities);
      for (const BatchGroupRowPtr& row : rows) {
        row->Group()->NeedsNewLocation = false;
        row->SetSelectedLocation(location);
      }
      SetIsNewLocationVisible(false);
      if (m_newLocationAlsoEquipment) {
        for (const BatchGroupRowPtr& row : rows) {
          // Each row's creation checks the account after its own requests;
          // this one before starting the next.
          if (RecordAccount() != account) break;
          if (!row->NeedsEquipmentCreate()) continue;
          co_await CreateRecordsAsync(row);
          if (!self) co_return;
        }
      }
      Rematch();

      QString status = QStringLiteral("Created location ") + Quoted(location->Name.value_or(QString()));
      status += rows.empty() ? QStringLiteral(".") : QStringLiteral(" and assigned it to ") + Rows(rows.size()) + QLatin1Char('.');
      if (placeholder) {
        status += QStringLiteral(" Its coordinates are a 0, 0 placeholder - set the real ones on the website.");
      }
      SetUploadStatus(status);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  SetIsCreatingLocation(false);
  if (failure) std::rethrow_exception(failure);
}

// --- The rows' "Create…" ---------------------------------------------------------------------------

void BatchViewModel::CreateRecords(const BatchGroupRowPtr& row) {
  // Nothing to create, or this group's records are being created already.
  if (row == nullptr || (row->SelectedLocation() != nullptr && !row->NeedsEquipmentCreate())) return;
  if (IsCreatingRecords(row->Group()->Identity())) return;
  // Signed out: nothing to create the records in.
  if (!SignedIn()) {
    row->SetStatus(QStringLiteral("Sign in to Corvane first."));
    return;
  }
  // Without a location, the overlay creates one first.
  if (row->SelectedLocation() == nullptr) {
    OpenNewLocation({row});
    return;
  }
  // Describe the equipment to be created.
  const Sync::CreateEquipmentRequest proposed = row->ProposedEquipment();
  const QLocale locale;
  const QString line = QStringLiteral("Equipment ") + Quoted(proposed.Name.value_or(QString())) +
                       QStringLiteral(": ") + proposed.Telescope.value_or(QString()) + QStringLiteral(", ") +
                       proposed.Camera.value_or(QString()) + QStringLiteral(", ") +
                       UserNumbers::Trimmed(proposed.TelescopeFocalLength, 0, locale) + QStringLiteral(" mm, ") +
                       UserNumbers::Trimmed(proposed.PixelSize, 2, locale) + QStringLiteral(" µm pixels");
  // Ask the user before creating anything.
  if (!RequestConfirm) return;
  const QStringList lines{line};
  const QString title = QStringLiteral("Create ") +
                        (lines.size() == 1 ? QStringLiteral("this record") : QStringLiteral("these records")) +
                        QStringLiteral(" in Corvane?");
  const QString message = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\nFor ") + row->Group()->Target +
                          QStringLiteral(" (") + QString::number(row->FrameCount()) +
                          QStringLiteral(" frames), from their FITS headers.");
  const QPointer<BatchViewModel> self(this);
  RequestConfirm(title, message, [self, row] {
    if (self) FireAndForget(self->CreateRecordsAsync(row));
  });
}

QCoro::Task<> BatchViewModel::CreateRecordsAsync(BatchGroupRowPtr row) {
  const BatchGroupIdentity identity = row->Group()->Identity();
  if (IsCreatingRecords(identity)) co_return;
  SetCreatingRecords(identity, true);
  const QPointer<BatchViewModel> self(this);
  const std::vector<BatchGroupIdentity> identities{identity};
  // The row that speaks for the group now: the one holding it, else the row
  // handed in (its group left the table; what was asked is still made).
  const auto current = [&]() -> RowList {
    RowList rows = RowsWithIdentities(identities);
    if (rows.empty()) rows.push_back(row);
    return rows;
  };
  // The account the records are made in; checked after every answer.
  const auto account = RecordAccount();
  bool accountChanged = false;

  std::exception_ptr failure;
  QStringList problems;
  try {
    // Show the wait on the rows.
    for (const BatchGroupRowPtr& shown : current()) shown->SetStatus(QStringLiteral("Creating…"));

    // Create the group's location when it needs one.
    // Requests are made before the co_await expressions: GCC 12 may destroy
    // temporaries inside one twice.
    if (current().front()->NeedsLocationCreate()) {
      Sync::CreateLocationRequest request = current().front()->ProposedLocation();
      Sync::ServiceResult<Sync::Location> created;
      if (m_client != nullptr) created = co_await m_client->CreateLocationAsync(std::move(request));
      if (!self) co_return;
      if (RecordAccount() != account) {
        accountChanged = true;
      } else if (created.Value) {
        const auto location = std::make_shared<const Sync::Location>(*created.Value);
        m_account.AddLocation(location);
        for (const BatchGroupRowPtr& shown : RowsWithIdentities(identities)) {
          shown->Group()->NeedsNewLocation = false;
          shown->SetSelectedLocation(location);
        }
      } else {
        problems.append(created.Error.value_or(QStringLiteral("location not created")));
      }
    }

    // Create the group's equipment when it needs one, never with another
    // account's token.
    if (!accountChanged && current().front()->NeedsEquipmentCreate()) {
      Sync::CreateEquipmentRequest request = current().front()->ProposedEquipment();
      Sync::ServiceResult<Sync::Equipment> created;
      if (m_client != nullptr) created = co_await m_client->CreateEquipmentAsync(std::move(request));
      if (!self) co_return;
      if (RecordAccount() != account) {
        accountChanged = true;
      } else if (created.Value) {
        const EquipmentPtr equipment = ListedOrAdded(*created.Value);
        for (const BatchGroupRowPtr& shown : RowsWithIdentities(identities)) {
          shown->Group()->NeedsNewEquipment = false;
          shown->SetSelectedEquipment(equipment);
        }
      } else {
        problems.append(created.Error.value_or(QStringLiteral("equipment not created")));
      }
    }

    // Match the rows again with the new records.
    if (!accountChanged) Rematch();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Also after an unexpected error: "Creating…" must not stay.
  SetCreatingRecords(identity, false);
  const QString status = failure            ? ErrorMessage(failure)
                         : accountChanged ? QString::fromUtf8(kAccountChangedWhileCreating)
                                          : problems.join(QStringLiteral("; "));
  for (const BatchGroupRowPtr& shown : current()) shown->SetStatus(status);
  if (row != current().front()) row->SetStatus(status);
  if (failure) std::rethrow_exception(failure);
}

EquipmentPtr BatchViewModel::ListedOrAdded(const Sync::Equipment& created) {
  for (const EquipmentPtr& listed : m_account.Equipments()) {
    if (listed != nullptr && listed->Id == created.Id) return listed;
  }
  auto added = std::make_shared<const Sync::Equipment>(created);
  m_account.AddEquipment(added);
  return added;
}

BatchViewModel::RowList BatchViewModel::RowsWithIdentities(const std::vector<BatchGroupIdentity>& identities) const {
  RowList rows;
  for (const BatchGroupRowPtr& row : m_groups) {
    if (std::find(identities.begin(), identities.end(), row->Group()->Identity()) != identities.end()) {
      rows.push_back(row);
    }
  }
  return rows;
}

void BatchViewModel::SetCreatingRecords(const BatchGroupIdentity& identity, bool creating) {
  if (creating) {
    m_creatingGroups.insert(identity);
  } else {
    m_creatingGroups.remove(identity);
  }
  for (const BatchGroupRowPtr& row : RowsWithIdentities({identity})) {
    row->RaisePropertyChanged(QStringLiteral("CanCreate"));
  }
}

// --- Commands -----------------------------------------------------------------------------------------

Command* BatchViewModel::NewLocationForSelectionCommand() {
  return CommandOnce(m_newLocationForSelectionCommand,
                     [this] { return new Command([this] { NewLocationForSelection(); }, {}, this); });
}

Command* BatchViewModel::CancelNewLocationCommand() {
  return CommandOnce(m_cancelNewLocationCommand,
                     [this] { return new Command([this] { CancelNewLocation(); }, {}, this); });
}

AsyncCommand* BatchViewModel::FindNewLocationCommand() {
  return CommandOnce(m_findNewLocationCommand, [this] {
    return new AsyncCommand([this]() -> QCoro::Task<> { return FindNewLocationAsync(); }, {}, this);
  });
}

AsyncCommand* BatchViewModel::CreateNewLocationCommand() {
  return CommandOnce(m_createNewLocationCommand, [this] {
    return new AsyncCommand([this]() -> QCoro::Task<> { return CreateNewLocationAsync(); }, {}, this);
  });
}

Command* BatchViewModel::CreateRecordsCommand() {
  return CommandOnce(m_createRecordsCommand, [this] {
    return new Command(
        [this](const QVariant& argument) {
          // The view hands in the row object; the table holds it shared.
          const auto* chosen = qobject_cast<BatchGroupRow*>(argument.value<QObject*>());
          for (const BatchGroupRowPtr& row : m_groups) {
            if (row.get() == chosen) {
              CreateRecords(row);
              return;
            }
          }
        },
        {}, this);
  });
}

}  // namespace Brannic::App::ViewModels
