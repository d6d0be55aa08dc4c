#pragma once

#include <QStringList>

namespace Brannic::App {

// The word lists behind BatchTargetGuess's name classes (IsGearName,
// IsFilterName, ...): the vocabulary of amateur imaging folders in English and
// Polish. Constant, built on first use, safe from any thread. All lower case
// except PathRootNames, which are matched case-sensitively on the unchanged
// folder name.
namespace TargetNameClasses {

const QStringList& ProcessingFilePrefixes();  // starts with
const QStringList& ProcessingFolderTokens();  // a token equals
const QStringList& CalibrationWords();        // equals, after a cut at the first digit
const QStringList& GearWords();               // contains
const QStringList& CameraBrands();            // starts with
const QStringList& FilterWords();             // equals
const QStringList& FilterTokens();            // a blank-separated word equals
const QStringList& LocationWords();           // equals
const QStringList& LocationFragments();       // contains
const QStringList& ConstellationNames();      // equals
const QStringList& GenericFolderWords();      // equals
const QStringList& PathRootNames();           // equals, case-sensitive
const QStringList& KnownDeepSkyNames();       // contains
const QStringList& DerivedImageWords();       // contains

}  // namespace TargetNameClasses
}  // namespace Brannic::App
