#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>

#include "engine/FrameResult.h"
#include "engine/image/HeaderMap.h"
#include "sessions/BatchGroup.h"
#include "sessions/GearSignature.h"
#include "sessions/RigTable.h"

namespace Brannic::App {

// Building upload groups from frame rows. Every function is static and pure;
// the one state, a FrameMemo, belongs to the caller.
class BatchGroupBuilder {
 public:
  // --- The stacked-frame test ---------------------------------------------
  // Stacks, masters and processed copies often sit beside the light frames
  // and must not be uploaded as lights. These tell them apart by header and
  // path; the marker list is fixed.

  // Why the frame looks stacked or processed, or nullopt for an ordinary
  // frame. The first test that holds decides: "32-bit float data" (BITPIX,
  // cut to a whole number, is negative), "exposure over 10 minutes" (EXPTIME
  // above 600 s), "header says processed" (IMAGETYP names processing,
  // stacking or integration), "name looks processed" (FilenameLooksIntegrated).
  // Header numbers that are missing or unreadable count as 0.
  static std::optional<QString> IntegratedReason(const Engine::HeaderMap& header, std::string_view path);

  // Whether the full path (UTF-8), lower-cased, holds a marker of a processed
  // file. Folder names count as much as the file name: stacks often sit in a
  // folder that says so.
  static bool FilenameLooksIntegrated(std::string_view path);

  // How many of `rows` (any range of pointers to FrameRow, raw or smart) have
  // an IntegratedReason and are not force-included by the user.
  template <class Rows>
  static int CountIntegrated(const Rows& rows) {
    int count = 0;
    for (const auto& row : rows) {
      if (CountsAsIntegrated(*row)) ++count;
    }
    return count;
  }

  // --- Upload groups ----------------------------------------------------------
  // The Upload tab's groups: the light frames of one site and one target taken
  // with one rig, over all nights. Build makes fresh groups on every call; the
  // functions below are its steps. UI thread (the groups hold frame rows).

  // What the grouping reads from one frame's header and path. Header texts
  // count when present and not blank, trimmed; numbers through
  // GearSignature::HeaderDouble (finite only, else missing).
  struct ScannedFrame {
    QString Target;        // ResolveObject
    QString LocationName;  // ResolveLocationName
    double Latitude = 0;   // first non-zero of the latitude keywords; 0 = none
    double Longitude = 0;  // first non-zero of the longitude keywords; 0 = none
    double Elevation = 0;  // first non-zero of the elevation keywords; 0 = none
    GearSignature Gear;    // GearSignature::FromHeader
    WallClockTime Date = kLatestDateTime;     // ParseDateObs of DATE-OBS
    std::optional<QString> IntegratedReason;  // the stacked-frame test's answer
  };
  using ScannedFramePtr = std::shared_ptr<const ScannedFrame>;
  // A build's entries, found by frame row (the identity of the row object).
  using Entries = std::unordered_map<const FrameRow*, ScannedFramePtr>;

  // Keeps each row's ScannedFrame from one build to the next: a frame's header
  // and path never change, so the target guess and the header readings are
  // made once per row, and rigs are compared once per pair of distinct
  // signatures. Holds rows weakly; a row made again (even at the same
  // address) is read again. Not thread-safe: the UI thread's.
  class FrameMemo {
   public:
    struct Entry {
      ScannedFramePtr Frame;
      int Rig = 0;  // the frame's signature in Rigs()
    };
    // The row's entry (row not null), read on first request.
    Entry Get(const FrameRowPtr& row);
    // Forgets the entries of rows that no longer exist.
    void Prune();
    std::size_t size() const { return m_slots.size(); }
    // The distinct signatures of the rows read so far and their SameRig
    // answers; grows with distinct signatures only.
    RigTable& Rigs() { return m_rigs; }

   private:
    struct Slot {
      std::weak_ptr<FrameRow> Row;
      Entry Value;
    };
    std::unordered_map<const FrameRow*, Slot> m_slots;
    RigTable m_rigs;
  };

  // One frame's entry from its result (header and full path).
  static ScannedFrame Scan(const Engine::FrameResult& result);

  // The groups of `rows`, sorted (SortByName). Frames that look stacked are
  // left out unless force-included; null rows are ignored. The memo keeps the
  // rows' entries for later builds; without one they are read afresh.
  static std::vector<BatchGroupPtr> Build(std::span<const FrameRowPtr> rows, FrameMemo& memo);
  static std::vector<BatchGroupPtr> Build(std::span<const FrameRowPtr> rows);

  // The group split into one group per rig variant of its frames (the group
  // itself, completed, when it holds one rig or none). Every resulting Key
  // has three parts. A frame without rig data joins every rig's group; a
  // frame that no rig's group takes joins the group of the variant that
  // counted it. Rows missing from `entries` count as frames without data.
  static std::vector<BatchGroupPtr> SplitGroupByGear(const BatchGroupPtr& group, const Entries& entries);

  // site "|" target, then "|" identity when the identity is not empty. The
  // text names a group to the user, the settings and the ledger; groups are
  // told apart by their parts, since the text of two can be the same
  // ("A" + "B|C" and "A|B" + "C").
  static QString GroupKey(const QString& site, const QString& target, const QString& identity);

  // Latitude, Longitude and Elevation from the first frame whose entry has a
  // latitude or longitude; unchanged when none has.
  static void DeriveLocationFromFiles(BatchGroup& group, const Entries& entries);

  // Targets brought to their catalogue spelling (panel folder names kept),
  // then groups of the same site, target and rig identity merged into the
  // first (frames appended, the
  // earlier date kept); variants, mixed gear, rig and site of every kept
  // group computed again. Keys and rig identities stay.
  static std::vector<BatchGroupPtr> NormalizeGroupNames(const std::vector<BatchGroupPtr>& groups,
                                                        const Entries& entries);

  // By Target with each UTF-16 unit upper-cased (QChar::toUpper) and compared
  // ordinally, then by Date; stable.
  static void SortByName(std::vector<BatchGroupPtr>& groups);

  // OBJECT (or none) and the path given to BatchTargetGuess::ObjectOrGuess;
  // "Unknown" for an empty answer.
  static QString ResolveObject(const Engine::HeaderMap& header, const QString& framePath);
  // OBSERVAT, OBSERVATORY, SITE, OBSERVER, else TELESCOP, else "Unknown".
  static QString ResolveLocationName(const Engine::HeaderMap& header);
  // The first keyword, in order, whose value is present, trimmed.
  static std::optional<QString> FirstNonEmpty(const Engine::HeaderMap& header,
                                              std::span<const std::string_view> keywords);
  // The first value, in order, that reads as a finite non-zero number; 0 when
  // none does (a coordinate of exactly 0 counts as missing).
  static double FirstNonZero(const Engine::HeaderMap& header, std::span<const std::string_view> keywords);
  // DATE-OBS as a wall-clock reading: a time with a zone converted to the
  // local clock, one without as written; kLatestDateTime when blank or
  // unreadable.
  static WallClockTime ParseDateObs(const QString& text);

 private:
  static bool CountsAsIntegrated(const FrameRow& row);
};

}  // namespace Brannic::App
