/*
 * Checks how frame files are told by name, how folders are listed, split, compared and remembered,
 * and how path bytes pass through QString. The name, text and byte tests run over tables, while
 * the listing tests share a fixture that builds a small tree with links in a temporary folder
 * before each test. Paths go in and come back as QString, so a name that is not UTF-8 has to pass
 * through NativePaths to reach the disk again. Two tests change the process-wide current folder
 * and must put it back before they end.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/base/Error.h"
#include "storage/FrameFiles.h"
#include "storage/NativePaths.h"
#include "storage/StorageTestSupport.h"

using namespace Brannic::App;
using namespace Corvane::Test;
namespace fs = std::filesystem;

// Only the last path component counts: "/pp_dir/M31.fits" is no product although its folder starts
// with "pp_", and "dir.fits/g" is no frame. Case is ignored, but the separator after a prefix is
// not: "bpm-1.fits" is a product and "bpm_1.fits" is a plain frame.
TEST(FrameFilesTest, TellsFrameFilesAndProcessingProducts) {
  struct Row {
    const char* path;
    bool fits;
    bool product;
  } rows[] = {
      {"/n/M31_Light_001.FITS", true, false}, {"a.Fit", true, false},          {"b.fts", true, false},
      {"c.xisf", true, false},                {"d.fits.fz", false, false},     {"e.cr2", false, false},
      {"noextension", false, false},          {"f.fits ", false, false},       {"dir.fits/g", false, false},
      {"pp_M31.fits", true, true},            {"r_M31.fits", true, true},      {"/x/BKG_M31.fits", true, true},
      {"M31_stacked.fits", true, true},       {"MasterFlat.fits", true, true}, {"xmaster.fits", true, true},
      {"bpm-1.fits", true, true},             {"mdf-dark.fits", true, true},   {"MB-1.fits", true, true},
      {"Light-session_1.fits", true, true},   {"bpm_1.fits", true, false},     {"mbx-1.fits", true, false},
      {"M31_Light.fits", true, false},        {"/pp_dir/M31.fits", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(FrameFiles::IsFitsFile(row.path), row.fits);
    EXPECT_EQ(FrameFiles::IsProcessingProduct(row.path), row.product);
    // Scannable is derived from the other two columns, so a new row needs no third flag.
    EXPECT_EQ(FrameFiles::IsScannableFrame(row.path), row.fits && !row.product);
  }
  // The product rule holds for XISF names as well as for FITS ones.
  EXPECT_FALSE(FrameFiles::IsScannableFrame("MasterDark.xisf"));
  EXPECT_TRUE(FrameFiles::IsScannableFrame("Light_001.xisf"));
}

// Builds the tree anew for each test. The files hold just "x", so a listing can pick them only by
// name, not by content.
class FrameListingTest : public testing::Test {
 protected:
  void SetUp() override {
    // "elsewhere" lies beside "a", so a listing of "a" can meet its file only through the two
    // links made below.
    for (const char* file : {"a/x.fits", "a/notes.txt", "a/.hidden.fit", "a/sub/z.xisf", "a/sub/deeper/w.FTS",
                             "a/sub/pp_stack.fits", "elsewhere/linked.fits"}) {
      const fs::path path = m_dir.Path() / file;
      fs::create_directories(path.parent_path());
      WriteText(path, "x");
    }
    // A listing that followed this folder link would add "a/sub/link/linked.fits", which the
    // expected lists do not hold.
    fs::create_directory_symlink(m_dir.Path() / "elsewhere", m_dir.Path() / "a/sub/link");
    // A link to a file, by contrast, is expected in the listing, under the name of the link and
    // not of its target.
    fs::create_symlink(m_dir.Path() / "elsewhere/linked.fits", m_dir.Path() / "a/file-link.fits");
  }

  QString Folder(const char* name) const { return QString::fromStdString((m_dir.Path() / name).string()); }
  // Cuts off the temporary folder and sorts, so that the expected lists do not depend on the order
  // in which the file system returns entries. Duplicates are kept, which lets a file listed twice
  // fail the comparison. The path is cut lexically, so links are not resolved.
  std::vector<std::string> Relative(const QStringList& files) const {
    std::vector<std::string> names;
    for (const QString& f : files) names.push_back(fs::path(f.toStdString()).lexically_relative(m_dir.Path()));
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir m_dir;
};

TEST_F(FrameListingTest, ListsFrameFilesOnceWithOrWithoutSubfolders) {
  // The three folders overlap: "a" already covers "a/sub", and "a/" is "a" again with a trailing
  // slash. Each file must still come out once.
  const QStringList all = FrameFiles::List({Folder("a"), Folder("a/sub"), Folder("a") + "/"}, true);
  // List goes by file type alone: "pp_stack.fits" is listed although it is a processing product,
  // and hidden files count too. Callers that want no products have to filter with
  // IsScannableFrame.
  EXPECT_EQ(Relative(all), (std::vector<std::string>{"a/.hidden.fit", "a/file-link.fits", "a/sub/deeper/w.FTS",
                                                     "a/sub/pp_stack.fits", "a/sub/z.xisf", "a/x.fits"}));
  // A folder's own files come before those of its subfolders.
  EXPECT_EQ(Relative({all.mid(0, 3)}), (std::vector<std::string>{"a/.hidden.fit", "a/file-link.fits", "a/x.fits"}));
  for (const QString& f : all) EXPECT_TRUE(QDir::isAbsolutePath(f)) << f.toStdString();

  EXPECT_EQ(Relative(FrameFiles::List({Folder("a")}, false)),
            (std::vector<std::string>{"a/.hidden.fit", "a/file-link.fits", "a/x.fits"}));
}

TEST_F(FrameListingTest, RelativeFoldersGiveFullPaths) {
  const QString before = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(m_dir.Path().string()));
  const QStringList files = FrameFiles::List({"a/sub/./deeper"}, false);
  // Restored before the first ASSERT, since a failing ASSERT returns at once and would leave the
  // later tests in a temporary folder that is gone.
  QDir::setCurrent(before);
  ASSERT_EQ(files.size(), 1);
  // The "." step is gone from the result, so the path equals the one built from the plain folder
  // name.
  EXPECT_EQ(files[0].toStdString(), (m_dir.Path() / "a/sub/deeper/w.FTS").string());
}

TEST_F(FrameListingTest, MissingFolderEndsTheListingAndStopDoesNot) {
  try {
    // The first folder exists and has frames, yet the missing second one makes the whole call
    // throw; no partial list is returned.
    FrameFiles::List({Folder("a"), Folder("missing")}, true);
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "no error";
  } catch (const Brannic::Engine::Error& e) {
    EXPECT_EQ(e.Kind(), "DirectoryNotFoundException");
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
  }
  std::stop_source stop;
  // The stop is requested before the call, so the listing has to notice it before it adds a file.
  // A stopped listing returns normally, and a caller that must tell it from an empty folder has to
  // look at its own token.
  stop.request_stop();
  EXPECT_TRUE(FrameFiles::List({Folder("a")}, true, stop.get_token()).isEmpty());
}

// A name in Latin-1 (not UTF-8) is listed as a text that gives its own bytes
// back, and so a name that opens; two names that differ only in such a byte
// stay two files.
TEST_F(FrameListingTest, NamesThatAreNotUtf8KeepTheirBytes) {
  const fs::path folder = m_dir.Path() / "latin1";
  fs::create_directories(folder);
  // The first two names differ in one byte, and both would show as the same text with U+FFFD. The
  // third mixes a well-formed two-byte letter with a lone 0xE9, so the escape must apply per byte
  // and not to the whole name.
  const std::vector<std::string> names = {"M31_\xE8.fits", "M31_\xE9.fits", "\xC3\xA9t\xE9.fits"};
  for (const std::string& name : names) WriteText(folder / name, name);
  QStringList files = FrameFiles::List({QString::fromStdString(folder.string())}, false);
  std::sort(files.begin(), files.end(), FrameFiles::PathComparer());
  ASSERT_EQ(files.size(), 3);
  std::vector<std::string> opened;
  for (const QString& file : files) {
    const std::string bytes = NativePaths::Encode(file);
    // Asks the disk itself, so an encoded name that is merely similar to the real one fails here.
    EXPECT_TRUE(fs::is_regular_file(bytes)) << bytes;
    opened.push_back(fs::path(bytes).filename().string());
  }
  // Both sides are sorted by bytes, so the check does not rest on the order PathComparer gives.
  std::sort(opened.begin(), opened.end());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(opened, sorted);
}

// A folder named in Latin-1 is there by the text a listing makes for it (its
// bytes), and not by the text Qt reads its name as; its UTF-8 twin is another
// folder.
TEST_F(FrameListingTest, FolderExistsByTheBytesOfItsText) {
  const std::string base = m_dir.Path().string();
  fs::create_directories(base + "/Nuit_\xE9");
  // Only the UTF-8 twin is created; the row that asks for "Twin_" with the single byte 0xE9 must
  // therefore find nothing.
  fs::create_directories(base + "/Twin_\xC3\xA9");
  fs::create_directory_symlink(base + "/Nuit_\xE9", base + "/link_\xE9");
  // A file gives false as well: the question is whether a folder is there, not whether the path
  // exists. A link to a folder counts as a folder.
  const struct {
    const char* why;
    QString text;
    bool exists;
  } rows[] = {
      {"Latin-1, as listed", NativePaths::Decode(base + "/Nuit_\xE9"), true},
      {"Latin-1, as Qt decodes it", QFile::decodeName(QByteArray::fromStdString(base + "/Nuit_\xE9")), false},
      {"Latin-1 with a trailing slash", NativePaths::Decode(base + "/Nuit_\xE9/"), true},
      {"a link to it", NativePaths::Decode(base + "/link_\xE9"), true},
      {"its UTF-8 twin's name in Latin-1", NativePaths::Decode(base + "/Twin_\xE9"), false},
      {"the UTF-8 twin", QString::fromStdString(base + "/Twin_\xC3\xA9"), true},
      {"a file", Folder("a/x.fits"), false},
      {"a folder", Folder("a/sub"), true},
      {"missing", Folder("missing"), false},
      {"empty", QString(), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(FrameFiles::FolderExists(row.text), row.exists);
  }
  // Relative texts are taken against the current folder.
  const QString before = QDir::currentPath();
  // Only EXPECT checks may stand between here and the reset below, because a failing ASSERT would
  // return without restoring the folder.
  QDir::setCurrent(QString::fromStdString(base));
  EXPECT_TRUE(FrameFiles::FolderExists(NativePaths::Decode("Nuit_\xE9")));
  // The displayed form of the name does not find the folder: U+FFFD no longer tells which byte it
  // replaced.
  EXPECT_FALSE(FrameFiles::FolderExists(QStringLiteral("Nuit_\uFFFD")));
  QDir::setCurrent(before);
}

// Shown texts are the bytes read as UTF-8: a stray byte shows as U+FFFD.
TEST(NativePathsTest, DisplayReadsTheBytesAsUtf8) {
  for (const std::string& bytes : {std::string("/data/M31_\xE9.fits"), std::string("/data/\xC3\xA9t\xC3\xA9"),
                                   std::string("a\xE2\x82z"), std::string("/plain")}) {
    SCOPED_TRACE(bytes);
    // Display must undo the escape made by Decode and then read the bytes as Qt does, so shown
    // text and stored path text may differ.
    EXPECT_EQ(NativePaths::Display(NativePaths::Decode(bytes)), QString::fromStdString(bytes));
  }
  EXPECT_EQ(NativePaths::Display(NativePaths::Decode("Nuit_\xE9")), QStringLiteral("Nuit_\uFFFD"));
}

// Every byte string comes back from its text; well-formed UTF-8 reads as Qt
// reads it.
TEST(NativePathsTest, BytesRoundTripThroughText) {
  // The utf8 column says whether Qt's own reading must equal the decoded text. Overlong forms,
  // encoded surrogates and values above U+10FFFF count as malformed and are escaped.
  const struct {
    const char* why;
    std::string bytes;
    bool utf8;
  } rows[] = {
      {"ASCII", "/data/M31_0001.fits", true},
      {"two-byte UTF-8", "/data/\xC3\xA9t\xC3\xA9.fits", true},
      {"three-byte UTF-8", "/data/\xE2\x82\xAC.fits", true},
      {"four-byte UTF-8", "/data/\xF0\x9F\x94\xAD.fits", true},
      {"the highest code point", "\xF4\x8F\xBF\xBF", true},
      {"Latin-1", "/data/M31_\xE9.fits", false},
      {"Latin-1 at the end", "/data/\xE9", false},
      {"a stray continuation byte", "a\x80z", false},
      {"a sequence cut short", "a\xE2\x82z", false},
      {"a sequence cut short at the end", "a\xF0\x9F\x94", false},
      {"an overlong slash", "a\xC0\xAFz", false},
      {"an overlong three-byte form", "\xE0\x80\xAF", false},
      {"an encoded surrogate", "\xED\xA0\x80\xED\xB3\xA9", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"a byte never used", "\xFF\xFE", false},
      {"a cut lead byte before a good sequence", "\xC3\xC3\xA9", false},
      {"mixed", "\xE9\xC3\xA9\xE9\xF0\x9F\x94\xAD\xE9", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const QString text = NativePaths::Decode(row.bytes);
    EXPECT_EQ(NativePaths::Encode(text), row.bytes);
    // For malformed bytes the text must differ from Qt's, which puts U+FFFD in their place and so
    // cannot be turned back.
    if (row.utf8) EXPECT_EQ(text, QString::fromStdString(row.bytes));
    else EXPECT_NE(text, QString::fromStdString(row.bytes));
  }
  // Each byte of 0x80..0xFF alone is its own text.
  QSet<QString> texts;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string bytes(1, static_cast<char>(byte));
    const QString text = NativePaths::Decode(bytes);
    EXPECT_EQ(NativePaths::Encode(text), bytes);
    texts.insert(text);
  }
  // 0x80 is 128, the number of bytes tried, so no two of them share a text.
  EXPECT_EQ(texts.size(), 0x80);
  // Lone surrogates that stand for no byte are written as Qt writes them.
  for (const char16_t lone : {char16_t(0xD800), char16_t(0xDC10)}) {
    const QString text(QChar{lone});
    EXPECT_EQ(NativePaths::Encode(text), text.toUtf8().toStdString());
  }
  // A pair whose low half lies in the escape range is one code point
  // (U+1F480), before and after a byte that is escaped.
  const std::string pairAndByte = "\xF0\x9F\x92\x80\x80\xF0\x9F\x92\x80";
  // Each four-byte sequence becomes two UTF-16 units and the lone 0x80 becomes one: 2 + 1 + 2 = 5.
  // The low half of U+1F480 is 0xDC80, so Encode must check for a preceding high half before it
  // takes such a unit for an escaped byte.
  EXPECT_EQ(NativePaths::Decode(pairAndByte).size(), 5);
  EXPECT_EQ(NativePaths::Encode(NativePaths::Decode(pairAndByte)), pairAndByte);
}

TEST(FolderSetTest, SplitsComparesAndRemembers) {
  // Entries are trimmed, and empty ones and exact repeats are dropped, with the first occurrence
  // keeping its place.
  EXPECT_EQ(FrameFiles::SplitFolders(" /a ; /b\n\n/a;;"), (QStringList{"/a", "/b"}));
  // Splitting compares the texts as they stand, so "/a/" and "/a" both stay. A carriage return
  // separates entries too.
  EXPECT_EQ(FrameFiles::SplitFolders("/a/;/a\r/c"), (QStringList{"/a/", "/a", "/c"}));
  EXPECT_TRUE(FrameFiles::SplitFolders(" \n ").isEmpty());

  // Order, blanks and a trailing slash do not matter, but case does. "/a" against "/a;/a/" differs
  // because the second text holds two entries after splitting. Two texts without a folder are the
  // same.
  struct Row {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"/a;/b", "/b/ ; /a", true}, {"/a", "/A", false}, {"/a", "/a;/a/", false},
      {"/", "/", true},            {"/;/a", "/a/;/", true}, {"", " ; ", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    EXPECT_EQ(FrameFiles::SameFolders(row.a, row.b), row.same);
  }

  QList<RecentFolder> list;
  RecentFolder old;
  old.Path = "/b; /a";
  old.Subfolders = true;
  list.push_back(old);
  // With the entry above, this fills the list to 12: "/b; /a" first, then "/other0" to "/other10".
  for (int i = 0; i < 11; ++i) {
    RecentFolder other;
    other.Path = QString("/other%1").arg(i);
    list.push_back(other);
  }
  // "/a;/b" names the same folders as the stored "/b; /a", so the old entry is replaced and the
  // size stays 12. The new entry takes the new text, flag and frame count and moves to the front.
  FrameFiles::RememberRecent(list, "/a;/b", false, 7);
  ASSERT_EQ(list.size(), 12);
  EXPECT_EQ(list[0].Path, "/a;/b");
  EXPECT_FALSE(list[0].Subfolders);
  EXPECT_EQ(list[0].Frames, 7);
  EXPECT_TRUE(list[0].Scanned.Offset.has_value());
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const RecentFolder& r) { return r.Path == "/b; /a"; }), 0);

  // A new folder set would make 13 entries, so the last one has to go.
  FrameFiles::RememberRecent(list, "/thirteenth", true, 1);
  ASSERT_EQ(list.size(), 12);
  EXPECT_EQ(list[0].Path, "/thirteenth");
  EXPECT_EQ(list[1].Path, "/a;/b");
  EXPECT_EQ(list.back().Path, "/other9");  // the oldest, /other10, was dropped
}
