#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <filesystem>

#include "engine/base/Error.h"
#include "storage/FrameFiles.h"
#include "storage/StorageTestSupport.h"

using namespace Brannic::App;
using namespace Corvane::Test;
namespace fs = std::filesystem;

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
    EXPECT_EQ(FrameFiles::IsScannableFrame(row.path), row.fits && !row.product);
  }
  EXPECT_FALSE(FrameFiles::IsScannableFrame("MasterDark.xisf"));
  EXPECT_TRUE(FrameFiles::IsScannableFrame("Light_001.xisf"));
}

class FrameListingTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"a/x.fits", "a/notes.txt", "a/.hidden.fit", "a/sub/z.xisf", "a/sub/deeper/w.FTS",
                             "a/sub/pp_stack.fits", "elsewhere/linked.fits"}) {
      const fs::path path = m_dir.Path() / file;
      fs::create_directories(path.parent_path());
      WriteText(path, "x");
    }
    fs::create_directory_symlink(m_dir.Path() / "elsewhere", m_dir.Path() / "a/sub/link");
    fs::create_symlink(m_dir.Path() / "elsewhere/linked.fits", m_dir.Path() / "a/file-link.fits");
  }

  QString Folder(const char* name) const { return QString::fromStdString((m_dir.Path() / name).string()); }
  std::vector<std::string> Relative(const QStringList& files) const {
    std::vector<std::string> names;
    for (const QString& f : files) names.push_back(fs::path(f.toStdString()).lexically_relative(m_dir.Path()));
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir m_dir;
};

TEST_F(FrameListingTest, ListsFrameFilesOnceWithOrWithoutSubfolders) {
  const QStringList all = FrameFiles::List({Folder("a"), Folder("a/sub"), Folder("a") + "/"}, true);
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
  QDir::setCurrent(before);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].toStdString(), (m_dir.Path() / "a/sub/deeper/w.FTS").string());
}

TEST_F(FrameListingTest, MissingFolderEndsTheListingAndStopDoesNot) {
  try {
    FrameFiles::List({Folder("a"), Folder("missing")}, true);
    ADD_FAILURE() << "no error";
  } catch (const Brannic::Engine::Error& e) {
    EXPECT_EQ(e.Kind(), "DirectoryNotFoundException");
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
  }
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(FrameFiles::List({Folder("a")}, true, stop.get_token()).isEmpty());
}

TEST(FolderSetTest, SplitsComparesAndRemembers) {
  EXPECT_EQ(FrameFiles::SplitFolders(" /a ; /b\n\n/a;;"), (QStringList{"/a", "/b"}));
  EXPECT_EQ(FrameFiles::SplitFolders("/a/;/a\r/c"), (QStringList{"/a/", "/a", "/c"}));
  EXPECT_TRUE(FrameFiles::SplitFolders(" \n ").isEmpty());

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
  for (int i = 0; i < 11; ++i) {
    RecentFolder other;
    other.Path = QString("/other%1").arg(i);
    list.push_back(other);
  }
  FrameFiles::RememberRecent(list, "/a;/b", false, 7);
  ASSERT_EQ(list.size(), 12);
  EXPECT_EQ(list[0].Path, "/a;/b");
  EXPECT_FALSE(list[0].Subfolders);
  EXPECT_EQ(list[0].Frames, 7);
  EXPECT_TRUE(list[0].Scanned.Offset.has_value());
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const RecentFolder& r) { return r.Path == "/b; /a"; }), 0);

  FrameFiles::RememberRecent(list, "/thirteenth", true, 1);
  ASSERT_EQ(list.size(), 12);
  EXPECT_EQ(list[0].Path, "/thirteenth");
  EXPECT_EQ(list[1].Path, "/a;/b");
  EXPECT_EQ(list.back().Path, "/other9");  // the oldest, /other10, was dropped
}
