#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Corvane::Test {

// Folder holding the files that tools/fixtures/make_fixtures.py generated.
std::filesystem::path FixtureDir();
std::string Fixture(const std::string& name);

// A fresh, empty folder under the system temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// Runs a Python 3 snippet with the system interpreter (which has numpy and
// astropy) and returns its standard output; fails the test on a non-zero exit.
std::string RunPython(const std::string& script, const std::vector<std::string>& args = {});

// Runs `work` on a thread of its own and waits for it at most `limit`: true
// when it ended in time (an exception it threw is thrown again here). A run
// still going after `limit` is left behind and false returned, so a test of
// something that must not block fails instead of hanging.
bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> work);

}  // namespace Corvane::Test
