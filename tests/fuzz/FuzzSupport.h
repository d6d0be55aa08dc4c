#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvane::Fuzz {

// The readers take paths: writes the input to this process's scratch file with
// the given extension (".fits", ".xisf") and returns its path.
const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const std::string& extension);

// A folder of this process's own for targets that need several files or a
// whole per-user folder: under /dev/shm when there is one (SQLite's syncs cost
// nothing there), else under the temporary folder. Made on first use, removed
// at exit.
const std::string& ScratchFolder();

// Writes `size` bytes to `path`, replacing the file.
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Runs every reading entry on the file: PeekPixelCount, ReadHeaderOnly and,
// when the header describes a frame of reasonable size, Read. Reader errors
// are expected; anything else (a crash, a sanitizer report, another
// exception) is a finding.
void ExerciseReaders(const std::string& path);

// A finding no sanitizer sees (a round trip that disagrees, a broken promise
// of a parser): printed with the target's name, then the process aborts so
// that libFuzzer keeps the input and a replay fails.
[[noreturn]] void Fail(const char* target, const std::string& what);

}  // namespace Corvane::Fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
