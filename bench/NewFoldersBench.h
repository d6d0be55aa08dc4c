#pragma once

#include <string>
#include <vector>

namespace Corvane::Bench {

// scan_bench --new-folders SINCE FOLDER...: runs only the start-up search for
// folders that gained frames (FindNewFolders, no time limit) over the folders
// as roots, with SINCE a UTC time in ISO 8601, and prints one line
//   {"kind":"new_folders","folders":n,"ms":t}
// with t the search's wall time in milliseconds. Returns the exit code (2 for
// a SINCE that does not parse).
int RunNewFoldersBench(const std::string& since, const std::vector<std::string>& roots);

}  // namespace Corvane::Bench
