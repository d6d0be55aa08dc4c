#pragma once

// Finds the user's service project that an upload group's target belongs to:
// by the exact name, by spelling (catalogue aliases, blanks and case ignored),
// or by sky position. Pure; safe on any thread.

#include <optional>
#include <span>
#include <vector>

#include <QHash>
#include <QString>

#include "sessions/ServiceRecordPointers.h"
#include "sessions/UploadPayloadBuilder.h"

namespace Brannic::App {

class ProjectMatcher {
 public:
  enum class How { Exact = 0, Spelling = 1, Position = 2 };

  struct Match {
    ProjectPtr Project;
    ProjectMatcher::How How = ProjectMatcher::How::Exact;
    std::optional<double> SeparationDeg;  // degrees; only for How::Position

    friend bool operator==(const Match&, const Match&) = default;
  };

  // A project list made ready for many Find calls: every name's Key is
  // computed once, and the exact and spelling tests become look-ups. Holds
  // the records by shared ownership; the list itself is not kept.
  class Index {
   public:
    explicit Index(std::span<const ProjectPtr> projects);

   private:
    friend class ProjectMatcher;
    struct Placed {
      ProjectPtr Project;
      double Ra = 0;
      double Dec = 0;
    };
    QHash<QString, ProjectPtr> m_byName;  // exact name -> first candidate with it
    QHash<QString, ProjectPtr> m_byKey;   // Key of name or target name -> first candidate
    std::vector<Placed> m_placed;         // candidates with a position, not mosaics, in list order
  };

  // Candidates are the projects with an Id other than 0 (never the "+ New
  // project" choice), in list order. The first whose Name equals `target`
  // (ordinal) is an Exact match; else, when Key(target) is not empty, the
  // first whose Key(Name) or Key(TargetName) equals it is a Spelling match;
  // else, with a position, the nearest candidate at most 0.5 degrees away
  // that is no mosaic and has Ra and Dec (the earlier on a tie) is a
  // Position match. nullopt when nothing matches.
  static std::optional<Match> Find(const QString& target, const std::optional<SkyPosition>& position,
                                   const Index& projects);
  // The same over a list, prepared for this one call.
  static std::optional<Match> Find(const QString& target, const std::optional<SkyPosition>& position,
                                   std::span<const ProjectPtr> projects);

  // TargetCleanser::Canonical of the text, then only its letters and digits
  // (any script, per UTF-16 unit), lower-cased: "NGC 1976", "M 42" and "m42"
  // all give "m42".
  static QString Key(const QString& text);

  // Angular distance in degrees between two sky positions given in degrees.
  static double Separation(double ra1, double dec1, double ra2, double dec2);
};

}  // namespace Brannic::App
