/*
 * Fixes the JSON contract of the storage layer: which text a value is written as, which texts are
 * read, and what is lost when a value does not fit. Sample and Inner are described once by
 * records, and the same record drives both Serialize and Deserialize, so most tests write or read
 * a Sample and look at its members. Options choose the layout, the escaping, named literals such
 * as "NaN", the nesting limit and whether a misfit fails the whole read or costs only its own
 * value.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "storage/json/JsonContract.h"

using namespace Brannic::App;
using namespace Brannic::App::Json;

namespace {

struct Inner {
  int Count = 0;
  std::optional<double> Ratio;
};

// Covers the member kinds the records support. The defaults are mostly not zero, so a test can
// tell a member left alone (Name "x", Count 1, Ratio 0.5) from one that was read or cleared.
struct Sample {
  std::string Name = "x";
  int Count = 1;
  double Ratio = 0.5;
  std::optional<std::int64_t> Id;
  std::vector<Inner> Items;
  std::optional<Inner> Nested;
  QMap<QString, qint64> Map;
  double Focal = 0;                  // read through NullAsZero
  std::optional<double> Sensor;      // left out while absent
  double Twice() const { return Ratio * 2; }
};

// A function-local static is built on first use, so this record is ready when SampleRecord is
// built from it.
const Record<Inner>& InnerRecord() {
  static const Record<Inner> record{Field("Count", &Inner::Count), Field("Ratio", &Inner::Ratio)};
  return record;
}

// Members are written in the order of this list; the expected texts below depend on it. Twice is
// computed: it is written but skipped on reading, as it has no member to store into.
const Record<Sample>& SampleRecord() {
  static const Record<Sample> record{
      Field("Name", &Sample::Name),
      Field("Count", &Sample::Count),
      Field("Ratio", &Sample::Ratio),
      Field("Id", &Sample::Id),
      Field("Items", &Sample::Items, RecordOf(InnerRecord())),
      Field("Nested", &Sample::Nested, RecordOf(InnerRecord())),
      Field("Map", &Sample::Map),
      Field("Focal", &Sample::Focal, NullAsZeroCodec{}),
      Field("Sensor", &Sample::Sensor).OmitWhenAbsent(),
      Computed("Twice", &Sample::Twice),
  };
  return record;
}

// The last value is the nesting limit: 64 levels are read and 65 are refused.
const Options kCompact{Layout::Compact, Escaping::HtmlSafe, /*namedFloatingLiterals=*/true, 64};
// Differs from kCompact only in refusing "NaN" and the infinities as quoted texts.
const Options kStrict{Layout::Compact, Escaping::HtmlSafe, /*namedFloatingLiterals=*/false, 64};

std::string Escaped(std::string_view text, Escaping escaping) {
  std::string out;
  AppendString(out, text, escaping);
  return out;
}

std::string Number(double v) {
  std::string out;
  AppendNumber(out, v, true);
  return out;
}

// The error text of reading `text` as a Sample, or "" when it reads.
std::string ReadErrorOf(const std::string& text, const Options& options = kCompact) {
  // Only ReadError is caught; another exception type escapes and fails the test.
  try {
    Deserialize(text, SampleRecord(), options);
    return "";
  } catch (const ReadError& e) {
    return e.what();
  }
}

}  // namespace

TEST(JsonWriterTest, EscapesTextsAsTheContractSays) {
  struct Row {
    const char* name;
    std::string text;
    const char* htmlSafe;
    const char* minimal;
  } rows[] = {
      {"plain", "M31 Light_001", R"("M31 Light_001")", R"("M31 Light_001")"},
      {"quote", "a\"b", R"("a\u0022b")", R"("a\"b")"},
      {"backslash", "C:\\x", R"("C:\\x")", R"("C:\\x")"},
      {"html", "&'+<>`", R"("\u0026\u0027\u002B\u003C\u003E\u0060")", R"("&'+<>`")"},
      {"short controls", "\b\t\n\f\r", R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
      {"other controls", std::string("\x01\x1f", 2), R"("\u0001\u001F")", R"("\u0001\u001F")"},
      {"delete", "\x7f", R"("\u007F")", "\"\x7f\""},
      {"accent", "Orl\xC3\xA9" "ans", R"("Orl\u00E9ans")", "\"Orl\xC3\xA9" "ans\""},
      {"beyond BMP", "\xF0\x9F\x98\x80", R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {"broken UTF-8", "a\xC3(\xFF", R"("a\uFFFD(\uFFFD")", "\"a\xEF\xBF\xBD(\xEF\xBF\xBD\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Escaped(row.text, Escaping::HtmlSafe), row.htmlSafe);
    EXPECT_EQ(Escaped(row.text, Escaping::Minimal), row.minimal);
    // The same text held as a QString escapes identically.
    if (std::string_view(row.name) != "broken UTF-8") {
      // The broken row is left out because a QString made from it already holds U+FFFD and would
      // no longer test malformed input.
      std::string fromQString;
      AppendString(fromQString, QStringView(QString::fromStdString(row.text)), Escaping::HtmlSafe);
      EXPECT_EQ(fromQString, row.htmlSafe);
    }
  }
  // A QString may hold lone surrogates; written as they stand they would make
  // a text that no strict reader takes (a settings file lost on the next load).
  const QString lone = QString(QChar(0xD800)) + "a" + QChar(0xDC00);
  for (const Escaping escaping : {Escaping::HtmlSafe, Escaping::Minimal}) {
    std::string out;
    AppendString(out, QStringView(lone), escaping);
    EXPECT_EQ(out, escaping == Escaping::HtmlSafe ? R"("\uFFFDa\uFFFD")" : "\"\xEF\xBF\xBD" "a\xEF\xBF\xBD\"");
    // Reading the output back shows that it is valid JSON and that the replacement reached the
    // text, whichever escaping was used.
    EXPECT_EQ(Parse(out, 64).text, "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
  }
}

TEST(JsonWriterTest, NumbersAreShortestAndReadBackExactly) {
  EXPECT_EQ(Number(1280.0), "1280");
  EXPECT_EQ(Number(1.0), "1");
  EXPECT_EQ(Number(0.1), "0.1");
  // The sign of zero would be lost as "0", so negative zero gets its own form.
  EXPECT_EQ(Number(-0.0), "-0.0");
  EXPECT_EQ(Number(std::numeric_limits<double>::quiet_NaN()), "\"NaN\"");
  EXPECT_EQ(Number(-std::numeric_limits<double>::infinity()), "\"-Infinity\"");
  std::string out;
  // Without named literals an infinity has no JSON form: the call reports false and leaves the
  // output untouched, so the caller can decide what to do.
  EXPECT_FALSE(AppendNumber(out, std::numeric_limits<double>::infinity(), false));
  EXPECT_TRUE(out.empty());

  // Every bit pattern that is a double, written and read back, is the same
  // double to the bit; subnormals, extremes and signed zero included.
  std::mt19937_64 random(42);
  std::vector<double> values{0.0, -0.0, 5e-324, std::numeric_limits<double>::max(), 1e16, 123456789012345678.0,
                             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  // Random bit patterns reach every range of exponents, which evenly spread values would not. The
  // fixed seed gives the same values on each run, so a failure can be repeated.
  for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<double>(random()));
  for (double v : values) {
    Sample s;
    s.Ratio = v;
    // Goes through a whole record and kCompact, because infinities and NaN can only make the trip
    // as named literals.
    const auto back = Deserialize(Serialize(SampleRecord(), s, kCompact), SampleRecord(), kCompact);
    ASSERT_TRUE(back.has_value());
    // All NaN patterns are written as "NaN", so the payload bits cannot come back and only the
    // kind is compared.
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(back->Ratio));
    } else {
      // Compares bits, since == would take -0.0 and 0.0 for equal.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(back->Ratio), std::bit_cast<std::uint64_t>(v)) << Number(v);
    }
  }
}

TEST(JsonWriterTest, IndentedLayoutPutsOneMemberOnALine) {
  Sample s;
  // Inner's Ratio is absent but not marked OmitWhenAbsent, so it is written as null.
  s.Items = {Inner{2, std::nullopt}};
  s.Sensor = 23.5;
  const Options indented{Layout::Indented, Escaping::HtmlSafe, false, 64};
  // An empty map stays "{}" on its line, and no line break follows the last brace. Twice is 1
  // because Ratio keeps its default 0.5.
  EXPECT_EQ(Serialize(SampleRecord(), s, indented),
            "{\n"
            "  \"Name\": \"x\",\n"
            "  \"Count\": 1,\n"
            "  \"Ratio\": 0.5,\n"
            "  \"Id\": null,\n"
            "  \"Items\": [\n"
            "    {\n"
            "      \"Count\": 2,\n"
            "      \"Ratio\": null\n"
            "    }\n"
            "  ],\n"
            "  \"Nested\": null,\n"
            "  \"Map\": {},\n"
            "  \"Focal\": 0,\n"
            "  \"Sensor\": 23.5,\n"
            "  \"Twice\": 1\n"
            "}");
  // Compact, and the absent member marked OmitWhenAbsent is left out entirely.
  s.Sensor.reset();
  s.Items.clear();
  s.Map.insert("b&", 7);
  EXPECT_EQ(Serialize(SampleRecord(), s, kCompact),
            R"({"Name":"x","Count":1,"Ratio":0.5,"Id":null,"Items":[],"Nested":null,"Map":{"b\u0026":7},)"
            R"("Focal":0,"Twice":1})");
}

TEST(JsonReaderTest, ReadsDeclaredMembersAndSkipsTheRest) {
  // Names are matched by exact case and unknown members are skipped however deep their values are.
  // "Twice":99 is skipped as well, since computed members are write-only.
  const auto s = Deserialize(
      R"({"Count":7,"count":9,"Unknown":{"deep":[1,[2,{"x":null}]]},"Twice":99,"Id":-5,)"
      R"("Items":[{"Count":3,"Ratio":"Infinity"}],"Nested":{"Count":4},"Map":{"a":1,"a":2},"Focal":null,)"
      R"("Name":"\u00e9\n"})",
      SampleRecord(), kCompact);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Count, 7);  // "count" differs in case: skipped
  EXPECT_EQ(s->Ratio, 0.5);  // "Twice" is computed: skipped, Ratio keeps its default
  EXPECT_EQ(s->Id, -5);
  ASSERT_EQ(s->Items.size(), 1u);
  EXPECT_EQ(s->Items[0].Ratio, std::numeric_limits<double>::infinity());
  ASSERT_TRUE(s->Nested.has_value());
  EXPECT_EQ(s->Nested->Count, 4);
  EXPECT_EQ(s->Map.value("a"), 2);  // a repeated name keeps its last value
  EXPECT_EQ(s->Focal, 0.0);
  EXPECT_EQ(s->Name, "\xC3\xA9\n");
  // A top-level null is no error but an empty result, so callers must check the optional before
  // using it.
  EXPECT_FALSE(Deserialize("null", SampleRecord(), kCompact).has_value());
  EXPECT_FALSE(Deserialize(" \n null \t", SampleRecord(), kCompact).has_value());
}

TEST(JsonReaderTest, RejectsWhatTheContractForbids) {
  // The object itself is the first level.
  const std::string deep64 = R"({"Map":{},"Unknown":)" + std::string(63, '[') + std::string(63, ']') + "}";
  // The object is one level and the 64 arrays make 65, one too many. The arrays sit in an unknown
  // member, so skipped values have to count toward the limit too.
  const std::string deep65 = R"({"Map":{},"Unknown":)" + std::string(64, '[') + std::string(64, ']') + "}";
  // Rows holding NUL bytes give their length explicitly, because a plain literal would end at the
  // first NUL and the bad tail would never be tested. The row "null for a text" is readable,
  // unlike null for a number.
  struct Row {
    const char* name;
    std::string text;
    bool readable;
    Options options = kCompact;
  } rows[] = {
      {"empty text", "", false},
      {"comment", "{/* c */}", false},
      {"trailing comma", R"({"Count":1,})", false},
      {"two values", "{} {}", false},
      {"bare NaN", R"({"Ratio":NaN})", false},
      {"quoted integer", R"({"Count":"1"})", false},
      {"integer with fraction", R"({"Count":1.0})", false},
      {"integer with exponent", R"({"Count":1e2})", false},
      {"beyond 32 bits", R"({"Count":2147483648})", false},
      {"lowest 32-bit", R"({"Count":-2147483648})", true},
      {"beyond 64 bits", R"({"Id":9223372036854775808})", false},
      {"null for an integer", R"({"Count":null})", false},
      {"null for a double", R"({"Ratio":null})", false},
      {"string for a bool-less double", R"({"Ratio":"1.5"})", false},
      {"lower-case literal", R"({"Ratio":"nan"})", false},
      {"literal without named literals", R"({"Ratio":"NaN"})", false, kStrict},
      {"literal through NullAsZero", R"({"Focal":"NaN"})", false},
      {"string for NullAsZero", R"({"Focal":"2"})", false},
      {"overflowing number", R"({"Ratio":1e400})", false},
      {"number for a text", R"({"Name":5})", false},
      {"object for a list", R"({"Items":{}})", false},
      {"array at the top", "[]", false},
      {"lone surrogate", R"({"Name":"\ud800"})", false},
      {"invalid UTF-8", "{\"Name\":\"\xff\"}", false},
      {"64 levels", deep64, true},
      {"65 levels", deep65, false},
      {"byte-order mark", "\xEF\xBB\xBF{}", true},
      {"NUL after the value", std::string("{}\0", 3), false},
      {"NUL and more after the value", std::string("{\"Count\":1}\0\0{]", 15), false},
      {"null for a text", R"({"Name":null})", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The error text is printed on failure, so a row that is refused unexpectedly shows why.
    EXPECT_EQ(ReadErrorOf(row.text, row.options).empty(), row.readable) << ReadErrorOf(row.text, row.options);
  }
}

TEST(JsonReaderTest, ErrorsNameThePlaceButNeverQuoteTheInput) {
  // The index in the path counts from zero, so the second item is Items[1]. The message names the
  // kinds of value only, which keeps stored secrets out of logs.
  const std::string error = ReadErrorOf(R"({"Name":"token-s3cr3t","Items":[{"Count":1},{"Count":"s3cr3t"}]})");
  EXPECT_EQ(error, "Invalid JSON value at $.Items[1].Count: expected an integer, found a string");
  // Here the syntax breaks right after the secret text, where an excerpt of the input would reveal
  // it.
  const std::string syntax = ReadErrorOf(R"({"Name":"token-s3cr3t" "x"})");
  EXPECT_FALSE(syntax.empty());
  EXPECT_EQ(syntax.find("s3cr3t"), std::string::npos) << syntax;
}

TEST(JsonReaderTest, MemberByMemberOnlyWhatDoesNotFitIsLost) {
  Options memberwise = kCompact;
  memberwise.misfit = Misfit::KeepOthers;
  // Each misfit has a good value beside it. The bad repeats of Count and Id follow good ones, so a
  // reader that clears a member before it knows the new value fits would lose 7 and 3.
  const auto s = Deserialize(
      R"({"Name":5,"Count":7,"Count":"8","Ratio":null,"Id":3,"Id":"4","Nested":{"Count":"x","Ratio":2},)"
      R"("Items":[{"Count":1},5,{"Count":"x","Ratio":1},{"Count":2,"Ratio":"y"}],"Map":{"a":1,"b":"2","c":3},)"
      R"("Focal":"9"})",
      SampleRecord(), memberwise);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Name, "x");    // default kept
  EXPECT_EQ(s->Count, 7);     // the value read before the bad repeat is kept
  EXPECT_EQ(s->Ratio, 0.5);   // null for a double: default kept
  EXPECT_EQ(s->Id, 3);        // the optional is not left emplaced by the failed read
  ASSERT_TRUE(s->Nested.has_value());
  // Inside a nested record the same rule applies: Count falls back to its default 0 while Ratio is
  // read, and the record itself stays.
  EXPECT_EQ(s->Nested->Count, 0);
  EXPECT_EQ(s->Nested->Ratio, 2.0);
  // A text where a record belongs is left out; a record keeps what fits.
  ASSERT_EQ(s->Items.size(), 3u);
  EXPECT_EQ(s->Items[1].Count, 0);
  EXPECT_EQ(s->Items[1].Ratio, 1.0);
  EXPECT_EQ(s->Items[2].Count, 2);
  EXPECT_FALSE(s->Items[2].Ratio.has_value());
  // Only the entry "b" is lost, as its value is a text.
  EXPECT_EQ(s->Map, (QMap<QString, qint64>{{"a", 1}, {"c", 3}}));
  EXPECT_EQ(s->Focal, 0.0);

  // An essential member that does not fit costs its whole record, which the
  // list then leaves out.
  struct Holder {
    std::vector<Inner> Items;
    std::optional<Inner> One;
  };
  static const Record<Inner> essential{Field("Count", &Inner::Count).Essential(), Field("Ratio", &Inner::Ratio)};
  static const Record<Holder> holder{Field("Items", &Holder::Items, RecordOf(essential)),
                                     Field("One", &Holder::One, RecordOf(essential))};
  // The second item has a bad Count and is dropped whole, though its Ratio would fit. The third
  // merely lacks Count and stays. One has an array for Count, so the optional is left empty.
  const auto h = Deserialize(R"({"Items":[{"Count":1},{"Count":"x","Ratio":1},{"Ratio":2}],"One":{"Count":[]}})",
                             holder, memberwise);
  ASSERT_TRUE(h.has_value());
  ASSERT_EQ(h->Items.size(), 2u);  // an absent essential member keeps its default
  EXPECT_EQ(h->Items[0].Count, 1);
  EXPECT_EQ(h->Items[1].Ratio, 2.0);
  EXPECT_FALSE(h->One.has_value());
  // Under the strict options the same misfit fails the whole read.
  EXPECT_THROW(Deserialize(R"({"Items":[{"Count":"x"}]})", holder, kCompact), ReadError);

  // What is no JSON object still fails the read.
  const std::vector<std::string> notObjects{"", "{", "[]", "1", "{\"Count\":1,}", std::string("{}\0", 3)};
  // Member-by-member reading forgives values, not syntax: a trailing comma or a NUL after the
  // object still throws.
  for (const std::string& text : notObjects) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Deserialize(text, SampleRecord(), memberwise), ReadError);
  }
  EXPECT_FALSE(Deserialize("null", SampleRecord(), memberwise).has_value());
}

// Bytes that are not UTF-8 inside a text: member by member only the value
// (or map entry) holding them is lost; a strict read still refuses the text,
// and outside a text they leave no JSON at all.
TEST(JsonReaderTest, BytesThatAreNotUtf8CostOnlyTheirValueMemberByMember) {
  Options memberwise = kCompact;
  memberwise.misfit = Misfit::KeepOthers;
  // Count comes after the bad bytes in each row, so reading 7 proves that the end of the damaged
  // text was found. In the row cut by the quote, the quote must still close the text and not be
  // swallowed as a continuation byte.
  const struct {
    const char* name;
    std::string text;
    std::string nameRead;
    QMap<QString, qint64> map;
  } rows[] = {
      {"a Latin-1 letter", "{\"Name\":\"Orl\xE9\",\"Count\":7}", "x", {}},
      {"after an escaped quote and backslash", "{\"Name\":\"\\\"\\\\\xFF\",\"Count\":7}", "x", {}},
      {"an overlong form", "{\"Name\":\"\xC0\xAF\",\"Count\":7}", "x", {}},
      {"an encoded surrogate", "{\"Name\":\"\xED\xA0\x80\",\"Count\":7}", "x", {}},
      {"a sequence cut by the quote", "{\"Name\":\"ab\xE2\x82\",\"Count\":7}", "x", {}},
      {"a map key", "{\"Map\":{\"\xE9\":1,\"b\":2},\"Count\":7}", "x", {{"b", 2}}},
      {"an unknown member's name", "{\"N\xE9\":\"y\",\"Name\":\"z\",\"Count\":7}", "z", {}},
      {"valid UTF-8 around", "{\"Name\":\"\xC3\xA9\",\"Map\":{\"\xE2\x82\xAC\":1},\"Count\":7}",
       "\xC3\xA9", {{QString::fromUtf8("\xE2\x82\xAC"), 1}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto read = Deserialize(row.text, SampleRecord(), memberwise);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Name, row.nameRead);
    EXPECT_EQ(read->Count, 7);
    EXPECT_EQ(read->Map, row.map);
    // Only the last row is valid UTF-8 throughout. The strict read refuses the others, even where
    // the bad byte is in the name of an unknown member.
    if (row.nameRead != "\xC3\xA9") EXPECT_THROW(Deserialize(row.text, SampleRecord(), kCompact), ReadError);
  }
  // The byte stands between two members, where no value could take the loss.
  EXPECT_THROW(Deserialize("{\"Count\":7,\xE9\"Name\":\"x\"}", SampleRecord(), memberwise), ReadError);
  EXPECT_THROW(Deserialize("{\"Count\":7}\xE9", SampleRecord(), memberwise), ReadError);
}

TEST(JsonReaderTest, DatesKeepSevenDigitsAndTheirOffset) {
  struct Dated {
    LocalDateTime Local;
    Brannic::Engine::UtcTime Utc{};
  };
  static const Record<Dated> record{Field("Local", &Dated::Local), Field("Utc", &Dated::Utc)};
  const std::string text = R"({"Local":"2026-03-14T22:41:07.5531234+01:00","Utc":"2026-01-31T21:05:00.12Z"})";
  const auto read = Deserialize(text, record, kCompact);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Local.Offset, std::chrono::minutes{60});
  // The whole text must come back: seven fraction digits, the written offset, and ".12" without
  // added zeros.
  EXPECT_EQ(Serialize(record, *read, kCompact), text);
  // The earliest value has no offset and is written without one.
  EXPECT_EQ(Serialize(record, Dated{}, kCompact), R"({"Local":"0001-01-01T00:00:00","Utc":"1970-01-01T00:00:00Z"})");
  // An offset converts to UTC for an instant.
  const auto shifted = Deserialize(R"({"Utc":"2026-01-31T22:05:00+01:00"})", record, kCompact);
  // 22:05 at +01:00 is 21:05 UTC. The instant keeps no offset and is written with "Z".
  EXPECT_NE(Serialize(record, *shifted, kCompact).find(R"("Utc":"2026-01-31T21:05:00Z")"), std::string::npos);
}
