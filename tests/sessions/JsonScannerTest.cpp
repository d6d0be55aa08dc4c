#include "sessions/JsonScanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/JsonEvents.h"
#include "support/TestSupport.h"

// JsonScanner must accept exactly the texts nlohmann-json (strict, as the
// storage JSON reader runs it) accepts, and hand on the same values. Every
// case runs both and compares the verdicts and, for accepted texts, the
// sequence of events.
namespace Brannic::App {
namespace {

namespace fs = std::filesystem;
using Corvane::Test::FixtureDir;
using Corvane::Test::NlohmannAccepts;
using Corvane::Test::NlohmannEvents;
using Corvane::Test::NlohmannScan;
using Corvane::Test::RunPython;
using Corvane::Test::ScannerEvents;

// Deep enough never to refuse what nlohmann-json, which has no depth limit, accepts.
constexpr int kUnlimitedDepth = 1 << 20;

std::string Printable(const std::string& text) {
  std::string out;
  for (const unsigned char c : text.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// True when both readers agree; a failed expectation names the text.
bool SameAsNlohmann(const std::string& text) {
  ScannerEvents ours;
  const bool ourVerdict = JsonScanner(text, kUnlimitedDepth).Scan(ours);
  const bool theirVerdict = NlohmannAccepts(text);
  EXPECT_EQ(ourVerdict, theirVerdict) << "text: " << Printable(text);
  if (ourVerdict != theirVerdict) return false;
  if (!ourVerdict) return true;
  NlohmannEvents theirs;
  EXPECT_TRUE(NlohmannScan(text, theirs));
  EXPECT_EQ(ours.events, theirs.events) << "text: " << Printable(text);
  return ours.events == theirs.events;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Texts nobody here wrote: Python's json over a seeded mix of values, with
// and without indentation and ASCII escapes (surrogate pairs included).
std::vector<std::string> PythonTexts() {
  const std::string out = RunPython(R"(
import json, random, sys
rnd = random.Random(8259)
def value(depth):
    kind = rnd.randrange(9 if depth < 4 else 6)
    if kind == 0: return None
    if kind == 1: return rnd.random() < 0.5
    if kind == 2: return rnd.randrange(-2**70, 2**70) >> rnd.randrange(70)
    if kind == 3: return rnd.uniform(-1, 1) * 10.0 ** rnd.randrange(-320, 308)
    if kind in (4, 5): return "".join(rnd.choice(["a", "\\", "\"", "/", "\n", "\t", "\x01", "\x7f", "\u00e4",
                                                    "\u20ac", "\U0001F600", "\ufeff", " "]) for _ in range(rnd.randrange(8)))
    if kind == 6: return [value(depth + 1) for _ in range(rnd.randrange(4))]
    return {"k%d%s" % (i, rnd.choice(["", "\u00df", "\\"])): value(depth + 1) for i in range(rnd.randrange(4))}
doc = [value(0) for _ in range(12)]
for ascii in (True, False):
    for indent in (None, 2):
        sys.stdout.buffer.write(json.dumps(doc, ensure_ascii=ascii, indent=indent).encode("utf-8") + b"\0")
)");
  std::vector<std::string> texts;
  std::size_t begin = 0;
  for (std::size_t end; (end = out.find('\0', begin)) != std::string::npos; begin = end + 1)
    texts.push_back(out.substr(begin, end - begin));
  return texts;
}

std::vector<std::string> FixtureTexts() {
  std::vector<std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(FixtureDir() / "nina"))
    if (entry.is_regular_file() && entry.path().extension() == ".json") texts.push_back(ReadText(entry.path()));
  return texts;
}

TEST(JsonScannerTest, EdgeCasesAsNlohmann) {
  const char* const cases[] = {
      "", " ", "[]", " [ ] ", "{}", "[] ", "[],", "[]]", "[[]", "{\"a\":1,}", "[1,]", "[,1]", "{,}", "{\"a\"}",
      "{\"a\" 1}", "{1:2}", "{\"a\":1 \"b\":2}", "[1 2]", "[\"a\"\"b\"]", "[\"a\",\"b\"]", "\"x\"", "1", "null",
      // Literals.
      "[true]", "[false]", "[null]", "[tru]", "[truee]", "[True]", "[nul]", "[NaN]", "[Infinity]", "[-Infinity]",
      // Numbers.
      "[0]", "[-0]", "[-0.0]", "[0.0]", "[01]", "[-01]", "[00]", "[1.]", "[.1]", "[-]", "[+1]", "[1e]", "[1e+]",
      "[1e-]", "[1E5]", "[1e05]", "[1.5e-3]", "[-1.5E+3]", "[1.e3]", "[1x]", "[0x10]", "[9223372036854775807]",
      "[9223372036854775808]", "[-9223372036854775808]", "[-9223372036854775809]", "[18446744073709551615]",
      "[18446744073709551616]", "[123456789012345678]", "[1234567890123456789]", "[-123456789012345678]",
      "[0.1]", "[0.30000000000000004]", "[2.2250738585072011e-308]", "[4.9406564584124654e-324]",
      "[2.4703282292062327e-324]", "[2.4703282292062328e-324]", "[1e-400]", "[-1e-400]", "[1e400]", "[-1e400]",
      "[1.7976931348623157e308]", "[1.7976931348623159e308]", "[1e99999999999999999999]", "[0e0]", "[-0e-0]",
      // Strings and escapes.
      "[\"\"]", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[\"\\a\"]", "[\"\\x41\"]", "[\"\\u0041\"]", "[\"\\u00e4\"]",
      "[\"\\u00E4\"]", "[\"\\u0000\"]", "[\"\\u12\"]", "[\"\\u12g4\"]", "[\"\\ud83d\\ude00\"]", "[\"\\ud83d\"]",
      "[\"\\ud83dx\"]", "[\"\\ud83d\\u0041\"]", "[\"\\ude00\"]", "[\"\\ude00\\ud83d\"]", "[\"\\udbff\\udfff\"]",
      "[\"\\ud800\\udc00\"]", "[\"\\ud83d\\\"]", "[\"\\\"]", "[\"a]", "[\"\t\"]", "[\"\n\"]", "[\"\x1F\"]",
      "[\"\x7F\"]", "{\"\\u00e4\":1}", "{\"\\ud800\":1}",
      // UTF-8.
      "[\"\xC3\xA4\"]", "[\"\xC3\"]", "[\"\xC0\x80\"]", "[\"\xC1\xBF\"]", "[\"\xE0\x9F\xBF\"]", "[\"\xE0\xA0\x80\"]",
      "[\"\xED\x9F\xBF\"]", "[\"\xED\xA0\x80\"]", "[\"\xEF\xBF\xBF\"]", "[\"\xF0\x8F\xBF\xBF\"]",
      "[\"\xF0\x90\x80\x80\"]", "[\"\xF4\x8F\xBF\xBF\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xF5\x80\x80\x80\"]",
      "[\"\xFF\"]", "[\"\x80\"]", "[\"\xE2\x82\"]", "[\xC3\xA4]",
      // Byte-order marks and comments.
      "\xEF\xBB\xBF[]", "\xEF\xBB\xBF", "\xEF\xBB[]", " \xEF\xBB\xBF[]", "\xEF\xBB\xBF\xEF\xBB\xBF[]", "[\xEF\xBB\xBF]",
      "[/* x */]", "[] // x", "#[]",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(Printable(text));
    SameAsNlohmann(text);
  }
  // A NUL byte outside and inside a string, and after the value (where
  // nlohmann-json stops as at the end of the text).
  SameAsNlohmann(std::string("[\0]", 3));
  SameAsNlohmann(std::string("[\"\0\"]", 5));
  ScannerEvents events;
  EXPECT_FALSE(JsonScanner(std::string("[]\0", 3), kUnlimitedDepth).Scan(events));
  EXPECT_FALSE(JsonScanner(std::string("1\0\0\0-0.0{\"a[[{", 14), kUnlimitedDepth).Scan(events));
}

TEST(JsonScannerTest, FilesAndEveryPrefixAsNlohmann) {
  std::vector<std::string> texts = FixtureTexts();
  ASSERT_FALSE(texts.empty());
  const std::vector<std::string> python = PythonTexts();
  ASSERT_EQ(python.size(), 4u);
  texts.insert(texts.end(), python.begin(), python.end());
  for (const std::string& text : texts) {
    SCOPED_TRACE(Printable(text));
    SameAsNlohmann(text);
    // Stop at the first disagreement: one text's prefixes would repeat it.
    for (std::size_t length = 0; length < text.size(); ++length)
      if (!SameAsNlohmann(text.substr(0, length))) break;
  }
}

TEST(JsonScannerTest, SeededMutationsAsNlohmann) {
  std::vector<std::string> texts = FixtureTexts();
  const std::vector<std::string> python = PythonTexts();
  texts.insert(texts.end(), python.begin(), python.end());
  // Bytes that change what a text means: structure, escapes, number parts,
  // literal letters, control characters and every class of UTF-8 byte.
  static constexpr char kInteresting[] =
      "{}[],:\"\\/ \t\nu0123456789abcdefABCDEF.eE+-tfnrl\x00\x01\x1F\x7F\x80\xBF\xC0\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5\xFF";
  const std::string_view interesting(kInteresting, sizeof kInteresting - 1);
  std::mt19937 random(20240501);
  const auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  int disagreements = 0;
  for (int i = 0; i < 4000 && disagreements < 5; ++i) {
    std::string text = texts[pick(texts.size())];
    for (int edits = 1 + static_cast<int>(pick(3)); edits > 0 && !text.empty(); --edits) {
      const std::size_t at = pick(text.size());
      const char byte = random() % 4 == 0 ? static_cast<char>(random()) : interesting[pick(interesting.size())];
      switch (pick(4)) {
        case 0: text[at] = byte; break;
        case 1: text.insert(at, 1, byte); break;
        case 2: text.erase(at, 1 + pick(3)); break;
        default: text.insert(at, text.substr(at, 1 + pick(8))); break;
      }
    }
    SCOPED_TRACE("mutation " + std::to_string(i));
    if (!SameAsNlohmann(text)) ++disagreements;
  }
}

// Every pair of bytes inside a string, and for the lead bytes of three- and
// four-byte forms a few third bytes: the UTF-8 rules byte by byte.
TEST(JsonScannerTest, EveryUtf8LeadAndContinuationAsNlohmann) {
  int disagreements = 0;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string pair{static_cast<char>(first), static_cast<char>(second)};
      if (!SameAsNlohmann("[\"" + pair + "\"]")) ++disagreements;
      if (first < 0xE0) continue;
      for (const char third : {'\x7F', '\x80', '\xBF', '\xC0'}) {
        // A four-byte form gets its last byte, so that only the third decides.
        const std::string rest = first >= 0xF0 ? std::string{third, '\x80'} : std::string{third};
        if (!SameAsNlohmann("[\"" + pair + rest + "\"]")) ++disagreements;
      }
      if (disagreements >= 5) return;
    }
  }
}

TEST(JsonScannerTest, NestingBeyondTheLimitIsRefused) {
  for (const int depth : {1, 2, 63, 64, 65, 200}) {
    SCOPED_TRACE(depth);
    for (const bool object : {false, true}) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += object && i + 1 == depth ? "{" : "[";
      for (int i = depth; i > 0; --i) text += object && i == depth ? "}" : "]";
      ScannerEvents events;
      EXPECT_EQ(JsonScanner(text, 64).Scan(events), depth <= 64);
    }
  }
}

TEST(JsonScannerTest, HandlerStopsTheScan) {
  struct StopAtSecondNumber : ScannerEvents {
    bool Number(double number) {
      ScannerEvents::Number(number);
      return events.size() < 3;
    }
  } handler;
  EXPECT_FALSE(JsonScanner("[1, 2, 3]", 64).Scan(handler));
  EXPECT_EQ(handler.events.size(), 3u);
}

}  // namespace
}  // namespace Brannic::App
