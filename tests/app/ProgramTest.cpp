/*
 * Checks how Program reads the server address from the arguments and the wish for software
 * rendering from the arguments or an environment value. Both tests walk a table whose rows hold
 * the input and the expected result, and SCOPED_TRACE names the row in a failure. Inputs are
 * passed in directly, so the process's own arguments and environment play no part.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/Program.h"

namespace Corvane::App {
namespace {

// `expected` is empty both for an absent option and for a rejected value; `stderrText` tells the
// two apart.
struct ServerCase {
  const char* name;
  QStringList args;
  std::optional<QString> expected;
  std::string stderrText;  // what the option reader prints
};

// Accepted addresses come back normalised: port 443 goes with https and port 80 with http, but
// https with port 80 keeps it. After a bare --server, an argument that is itself --server=...
// still counts as an option, without a message. User information survives in an accepted address,
// while a rejected one is printed with lengths in its place: ann:secret becomes <3 chars>:<6
// chars>.
TEST(ProgramTest, ServerArgumentReadsNormalisesOrRejects) {
  const std::string rejected = "--server: not an http(s) address, ignored: ";
  const ServerCase cases[] = {
      {"absent", {"--software-rendering"}, std::nullopt, ""},
      {"last argument gives nothing", {"--server"}, std::nullopt, ""},
      {"separate value", {"--server", "https://example.org"}, "https://example.org", ""},
      {"joined value", {"--server=http://example.org:8080/api"}, "http://example.org:8080/api", ""},
      {"later one wins", {"--server", "https://a.example", "--server=https://b.example/"}, "https://b.example", ""},
      {"value after --server is read again", {"--server", "--server=https://c.example"}, "https://c.example", ""},
      {"blanks and a trailing slash", {"--server", "  https://example.org/  "}, "https://example.org", ""},
      {"all trailing slashes", {"--server=https://example.org/api///"}, "https://example.org/api", ""},
      {"query and fragment dropped", {"--server=https://example.org/x?a=1#top"}, "https://example.org/x", ""},
      {"default https port dropped", {"--server=https://example.org:443/"}, "https://example.org", ""},
      {"default http port dropped", {"--server=http://example.org:80"}, "http://example.org", ""},
      {"other port kept", {"--server=https://example.org:80"}, "https://example.org:80", ""},
      {"scheme in capitals", {"--server=HTTPS://Example.ORG"}, "https://example.org", ""},
      {"user information kept", {"--server=https://ann:pw@example.org"}, "https://ann:pw@example.org", ""},
      {"ftp rejected", {"--server", "ftp://x"}, std::nullopt, rejected + "ftp://x\n"},
      {"empty joined value", {"--server="}, std::nullopt, rejected + "\n"},
      {"no host", {"--server=http://"}, std::nullopt, rejected + "http://\n"},
      {"relative", {"--server=example.org"}, std::nullopt, rejected + "example.org\n"},
      {"untrimmed value printed", {"--server", " ftp://x "}, std::nullopt, rejected + " ftp://x \n"},
      {"user information masked when rejected",
       {"--server=ftp://ann:secret@x"},
       std::nullopt,
       rejected + "ftp://<3 chars>:<6 chars>@x\n"},
      {"option name is exact", {"--Server=https://x.example", "--serverx"}, std::nullopt, ""},
  };
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only one capture of stderr can be open at a time, so each row must fetch its text before the
    // next row starts.
    testing::internal::CaptureStderr();
    const std::optional<QString> result = Program::ServerArgument(c.args);
    // An exact comparison, so rows with an empty text also prove that nothing was printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
    EXPECT_EQ(result, c.expected);
  }
}

// Switch and environment value are compared exactly: another letter case, "true" or a leading
// blank does not count, whereas the server address above is trimmed.
TEST(ProgramTest, SoftwareRenderingOnlyForTheExactSwitchOrOne) {
  const struct {
    const char* name;
    QStringList args;
    QByteArray environment;
    bool expected;
  } cases[] = {
      {"nothing", {}, "", false},
      {"switch", {"--server", "https://x", "--software-rendering"}, "", true},
      {"switch in another case", {"--Software-Rendering"}, "", false},
      {"environment 1", {}, "1", true},
      {"environment 1 with the switch", {"--software-rendering"}, "1", true},
      {"environment true", {}, "true", false},
      {"environment blank then 1", {}, " 1", false},
      {"environment 0", {}, "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Program::WantsSoftwareRendering(c.args, c.environment), c.expected);
  }
}

}  // namespace
}  // namespace Corvane::App
