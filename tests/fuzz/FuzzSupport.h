#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvane::Fuzz {

// The readers take paths: writes the input to this process's scratch file with
// the given extension (".fits", ".xisf") and returns its path.
const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const std::string& extension);

// Runs every reading entry on the file: PeekPixelCount, ReadHeaderOnly and,
// when the header describes a frame of reasonable size, Read. Reader errors
// are expected; anything else (a crash, a sanitizer report, another
// exception) is a finding.
void ExerciseReaders(const std::string& path);

}  // namespace Corvane::Fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
