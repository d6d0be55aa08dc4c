#include <gtest/gtest.h>

#include <QSet>

#include "sessions/BatchTargetNames.h"
#include "sessions/TargetCleanser.h"

using namespace Brannic::App;

namespace {

// "" stands for "no designation".
QString Designation(const QString& text) { return BatchTargetNames::AsCatalogueDesignation(text).value_or(QString()); }

}  // namespace

TEST(BatchTargetNamesTest, CatalogueTableKeepsLongSpellingsBeforeTheirAbbreviations) {
  const auto& table = BatchTargetNames::CatalogPrefixTable();
  ASSERT_EQ(table.size(), 34u);
  EXPECT_EQ(table.front(), (BatchTargetNames::Catalog{"messier", "M", ""}));
  EXPECT_EQ(table.back(), (BatchTargetNames::Catalog{"b", "Barnard", " "}));
  const auto indexOf = [&](const QString& prefix) {
    for (std::size_t i = 0; i < table.size(); ++i)
      if (table[i].Prefix == prefix) return int(i);
    return -1;
  };
  // Every prefix that starts another one must come after it, or the longer
  // spelling could never be reached.
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::size_t j = 0; j < table.size(); ++j)
      if (i != j && table[j].Prefix.startsWith(table[i].Prefix)) {
        SCOPED_TRACE((table[i].Prefix + " / " + table[j].Prefix).toStdString());
        EXPECT_LT(indexOf(table[j].Prefix), indexOf(table[i].Prefix));
      }
  EXPECT_EQ(BatchTargetNames::JunkDesignationTails().size(), 15);
  EXPECT_EQ(BatchTargetNames::DesignationTailTokens().size(), 19);
  EXPECT_EQ(TargetCleanser::TargetAliases().size(), 24);
  EXPECT_EQ(QSet<QString>(TargetCleanser::TargetAliases().cbegin(), TargetCleanser::TargetAliases().cend()).size(), 6);
}

TEST(BatchTargetNamesTest, FindsTheDesignationAtTheStartOfAText) {
  const struct {
    const char* text;
    QString want;
  } cases[] = {
      {"m31", "M31"},
      {"M 31", "M31"},
      {"  M 31\t", "M31"},
      {"NGC0224", "NGC 224"},
      {"ngc7000_Ha", "NGC 7000"},
      {"sh2-155", "Sh2-155"},
      {"Sharpless 155", "Sh2-155"},
      {"sh 155", "Sh2-155"},
      {"b33", "Barnard 33"},
      {"Barnard 33", "Barnard 33"},
      {"Messier 101", "M101"},
      {"melotte15", "Mel 15"},
      {"Mel 15", "Mel 15"},
      {"vdb 142", "VdB 142"},
      {"Cr399", "Cr 399"},
      {"m31a", "M31A"},
      {"M031", "M31"},
      {"M000", ""},  // the tail "00" left after "M0" is a counter
      {"NGC 7000 North America", "NGC 7000"},
      {"M 31 Andromeda", "M31"},
      {"M31 Panel 2", "M31"},
      {"M31_pan_2", "M31"},
      {"IC 1396 - Elephant's Trunk", "IC 1396"},
      // Refused: five digits, a junk tail right after the number, frame words
      // or counters after the designation, a long or letterless tail.
      {"NGC12345", ""},
      {"M31session", ""},
      {"M31master", ""},
      {"M31_session_001", ""},
      {"NGC7000_Ha_stack_001", ""},
      {"M31_Light_0001", ""},
      {"M31 (2)", ""},
      {"M31 Andromeda galaxy with its two companions", ""},
      {"Andromeda", ""},
      {"Mars", ""},
      {"", ""},
      {" -_. ", ""},
      // A lower-case text is not spelt like the designation, so what follows
      // is not looked at.
      {"m31_session_001", "M31"},
      // The junk test sees the stripped tail: "master2" is not "master".
      {"m31master_2", "M31"},
      {"m31master", ""},
      // A separator ends the number: a panel index is no further digit.
      {"M31_2", ""},
      {"M31 2a", "M31"},
      {"NGC7000_2", ""},
      // Digits and letters are ASCII here.
      {"M٣١", ""},
      {"NGC７０００", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Designation(QString::fromUtf8(c.text)), c.want);
  }
}

TEST(BatchTargetNamesTest, ReSpellsOnlyATextThatIsADesignation) {
  const struct {
    const char* name;
    QString want;
    bool changed;
  } cases[] = {
      {"NGC 7000", "NGC 7000", false}, {"m 042", "M42", true},         {"ngc7000", "NGC 7000", true},
      {"ngc12345", "NGC 12345", true}, {"M00", "M0", true},            {"Andromeda", "Andromeda", false},
      {"sh 2 155", "Sh2-155", true},   {"Sh2-155", "Sh2-155", false},  {"m31a", "M31A", true},
      {"M31 Andromeda", "M31 Andromeda", false},                       {"M31ab", "M31ab", false},
      {" M31", "M31", true},           {"", "", false},                {"  ", "  ", false},
      {"hcg 92", "HCG 92", true},      {"hickson 92", "HCG 92", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = BatchTargetNames::NormalizeTargetName(QString::fromUtf8(c.name));
    EXPECT_EQ(got.Name, c.want);
    EXPECT_EQ(got.Changed, c.changed);
  }
}

// Both readings of a name agree on where the catalogue number ends: a
// separator inside the digits starts a panel or frame number, never a longer
// catalogue number.
TEST(BatchTargetNamesTest, ASeparatorEndsTheNumberForBothReadings) {
  const struct {
    const char* name;
    const char* designation;  // AsCatalogueDesignation, "" for none
    const char* normalized;   // NormalizeTargetName's name
    bool changed;
  } cases[] = {
      // A bare number after the designation is a junk tail to the one and
      // keeps the name as written for the other; neither reads 'M312'.
      {"M31-2", "", "M31-2", false},
      {"M31 2", "", "M31 2", false},
      {"M31_2", "", "M31_2", false},
      {"NGC 7000-1", "", "NGC 7000-1", false},
      {"IC 434 5", "", "IC 434 5", false},
      {"M31-22", "", "M31-22", false},
      {"m31 a", "M31A", "m31 a", false},
      {"NGC 70 00", "", "NGC 70 00", false},
      // Separators inside the prefix and before the number still pass.
      {"sh 2 155", "Sh2-155", "Sh2-155", true},
      {"m 042", "M42", "M42", true},
      {"m-31a", "M31A", "M31A", true},
      {"ngc12345", "", "NGC 12345", true},
      {"M00", "", "M0", true},
      {"ngc 7000", "NGC 7000", "NGC 7000", true},
      {"M31", "M31", "M31", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(Designation(name), QString::fromUtf8(c.designation));
    const auto normalized = BatchTargetNames::NormalizeTargetName(name);
    EXPECT_EQ(normalized.Name, QString::fromUtf8(c.normalized));
    EXPECT_EQ(normalized.Changed, c.changed);
  }
}

TEST(BatchTargetNamesTest, SplitsANumberAndAnOptionalLetter) {
  const auto split = [](const char* rest) {
    const auto s = BatchTargetNames::SplitDesignation(rest);
    return s ? s->Number + u'|' + s->Suffix : QStringLiteral("none");
  };
  EXPECT_EQ(split("0031"), "31|");
  EXPECT_EQ(split("000"), "0|");
  EXPECT_EQ(split("7b"), "7|B");
  EXPECT_EQ(split("123456789"), "123456789|");
  EXPECT_EQ(split("7bc"), "none");
  EXPECT_EQ(split("7_"), "none");
  EXPECT_EQ(split("a7"), "none");
  EXPECT_EQ(split(""), "none");
}

TEST(BatchTargetNamesTest, JudgesWhatFollowsADesignation) {
  const struct {
    std::string full;
    const char* designation;
    bool want;
  } cases[] = {
      {"M 31 Andromeda", "M31", true},
      {"NGC7000_Ha", "NGC 7000", true},
      {"NGC7000_Ha_001", "NGC 7000", false},
      {"M31 - , Panel 3", "M31", true},
      {"M31_panel1-2", "M31", true},
      {"M31 flat", "M31", false},
      {"M31/dark", "M31", false},
      {"M31 (2)", "M31", false},
      {"M31 " + std::string(32, 'x'), "M31", true},
      {"M31 " + std::string(33, 'x'), "M31", false},
      {"m31lrgb_session", "M31", true},
      {"M031 session", "M31", true},
      {"M31", "M31", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(BatchTargetNames::AllowsDesignationTail(QString::fromStdString(c.full), c.designation), c.want);
  }
  EXPECT_TRUE(BatchTargetNames::IsJunkDesignationTail("SESSION"));
  EXPECT_TRUE(BatchTargetNames::IsJunkDesignationTail("session_2"));
  EXPECT_TRUE(BatchTargetNames::IsJunkDesignationTail("0042"));
  EXPECT_FALSE(BatchTargetNames::IsJunkDesignationTail("sessions"));
  EXPECT_FALSE(BatchTargetNames::IsJunkDesignationTail(""));
  EXPECT_TRUE(BatchTargetNames::IsFrameOrProcessingToken("pane"));
  EXPECT_TRUE(BatchTargetNames::IsFrameOrProcessingToken("007"));
  EXPECT_FALSE(BatchTargetNames::IsFrameOrProcessingToken("panel"));
  EXPECT_FALSE(BatchTargetNames::IsFrameOrProcessingToken(""));
}

TEST(TargetCleanserTest, GivesTheFormTargetsAreComparedUnder) {
  const struct {
    const char* name;
    QString want;
  } cases[] = {
      {"", ""},
      {"   \t ", ""},
      {" \tngc  \t1976 ", "M42"},
      {"NGC1976", "M42"},
      {"m 042", "M42"},
      {"m 008", "M8"},
      {"M 45", "M45"},
      {"ngc 5457", "M101"},
      {"ngc 07000", "NGC 7000"},
      {"IC0434", "IC 434"},
      {"ic 0", "IC 0"},
      {"m 033", "M33"},
      {"M0", "M0"},
      {"Sh2-155", "Sh2-155"},
      {"North   America\tNebula", "North America Nebula"},
      {"\nM31\n", "M31"},
      // ASCII digits only: full-width digits are left as they are.
      {"IC０４３４", "IC０４３４"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TargetCleanser::Canonical(QString::fromUtf8(c.name)), c.want);
  }
  EXPECT_EQ(TargetCleanser::Canonical(QString()), QString());
}
