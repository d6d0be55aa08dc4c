#pragma once

#include <string>

#include "engine/FrameResult.h"

namespace Corvane::Bench {

// The frame result as one compact JSON object: every member under its
// declared name, in declared order (computed members included where they are
// declared), the header as an object, stars and the background map in full.
// Numbers are written in the shortest form that reads back; NaN and the
// infinities as the strings "NaN", "Infinity" and "-Infinity".
std::string ResultToJson(const Brannic::Engine::FrameResult& result);

// A JSON string literal with the characters that need it escaped.
std::string JsonString(const std::string& text);
std::string JsonNumber(double value);

}  // namespace Corvane::Bench
