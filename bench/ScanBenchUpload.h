#pragma once

// scan_bench's Upload-tab half, over the real view models after a scan:
//   --groups            one {"kind":"group",...} line per Upload row
//   --records           every record the rows' uploads would send, each line
//                       exactly the bytes of its NDJSON line
//   --server URL        signs in with an API token read from one line of
//                       standard input (validated, held in memory only) and
//                       loads the user's lists, so rows are matched
//   --upload            (needs --server) the upload run over every ticked,
//                       ready row, staging polls included, with
//                       {"kind":"upload",...} timing lines

#include <string>

#include <qcoro/qcorotask.h>

namespace Brannic::App::ViewModels {
class BatchViewModel;
class PublishViewModel;
}  // namespace Brannic::App::ViewModels

namespace Corvane::Bench {

// Runs `task` to its end in a nested event loop; an exception it throws is
// reported on standard error.
void RunToEnd(QCoro::Task<> task);

// Writes the line to standard output as it is.
void Print(const std::string& line);

// Reads the API token: one line of standard input (a prompt on standard
// error and no echo when it is a terminal), white space around it dropped.
// Empty when nothing was read.
std::string ReadApiToken();

// Validates `token` with the service and, when it is accepted, holds it (and
// the user name a pasted token gets) in the account's sign-in object without
// saving it anywhere, then loads the lists. Returns the refusal text, or an
// empty text on success.
std::string SignInForRun(Brannic::App::ViewModels::PublishViewModel& account, const std::string& token);

void PrintGroups(const Brannic::App::ViewModels::BatchViewModel& batch);
// Returns the number of rows whose records the builder refused (each
// reported on standard error).
int PrintRecords(Brannic::App::ViewModels::BatchViewModel& batch);
// Returns 0, or 1 when a row's send did not end in its records on the
// service (its status says why).
int RunUpload(Brannic::App::ViewModels::BatchViewModel& batch);

}  // namespace Corvane::Bench
