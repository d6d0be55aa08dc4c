/*
 * Helpers for tests that need scratch folders, raw file bytes, a Python script's output or a time
 * limit on a call. RunPython keeps its script in a TempDir, which lives until the interpreter has
 * exited.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>

namespace Corvane::Test {

std::filesystem::path FixtureDir() { return std::filesystem::path(CORVANE_FIXTURE_DIR); }

std::string Fixture(const std::string& name) { return (FixtureDir() / name).string(); }

TempDir::TempDir() {
  std::random_device device;
  std::mt19937_64 random(device());
  for (;;) {
    m_path = std::filesystem::temp_directory_path() / ("corvane-test-" + std::to_string(random()));
    // False means the name is already taken, so another is drawn; a real error throws and ends the
    // loop.
    if (std::filesystem::create_directory(m_path)) break;
  }
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  TempDir dir;
  const std::string scriptPath = dir.File("script.py");
  {
    // The inner scope closes the stream, so the script is fully on disk before Python opens it.
    std::ofstream out(scriptPath);
    out << script;
  }
  std::string command = std::string(CORVANE_SYSTEM_PYTHON) + " '" + scriptPath + "'";
  // Single quotes keep spaces and shell characters literal, so no argument may contain a single
  // quote itself.
  for (const auto& arg : args) command += " '" + arg + "'";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "could not start python";
    return output;
  }
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  // pclose waits for the child; death by a signal counts as failure too. Only standard output is
  // in the message.
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python failed: " << output;
  return output;
}

bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> work) {
  struct State {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;
  };
  // Shared ownership, because after a timeout the detached thread still uses the state when this
  // call has returned. Whatever `work` refers to must live as long.
  auto state = std::make_shared<State>();
  std::thread([state, work = std::move(work)] {
    // An exception leaving a thread would terminate the process, so it is carried over to the
    // caller.
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard guard(state->lock);
    state->done = true;
    state->error = error;
    state->ended.notify_all();
  }).detach();
  std::unique_lock guard(state->lock);
  // The predicate covers work that ended before the wait began, as well as spurious wake-ups.
  if (!state->ended.wait_for(guard, limit, [&] { return state->done; })) return false;
  if (state->error) std::rethrow_exception(state->error);
  return true;
}

}  // namespace Corvane::Test
