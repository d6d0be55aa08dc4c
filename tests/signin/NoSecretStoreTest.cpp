// Signing in where no secret store can be reached (a session bus address
// that leads nowhere; ctest runs these apart from the keyring suite): the
// sign-in fails with a text that says why and leaves everything as it was.

#include "SignInFixture.h"

using namespace Brannic::App::Sync;
using namespace Corvane::Test;

class NoSecretStoreTest : public SignInTest {};

TEST_F(NoSecretStoreTest, AnUnsavedSignInIsAFailedSignInThatChangesNothing) {
  ASSERT_FALSE(qEnvironmentVariableIsSet("CORVANE_KEYRING_SESSION")) << "run outside tools/with-keyring.sh";
  Auth().SetApiToken(QStringLiteral("earlier-token"));
  Auth().SetUsername(QStringLiteral("bob"));
  const QString because = QStringLiteral("Sign-in failed: Could not keep the API token in the system's secret store: ");
  const auto expectUnchanged = [&] {
    EXPECT_EQ(Auth().ApiToken(), QStringLiteral("earlier-token"));
    EXPECT_EQ(Auth().Username(), QStringLiteral("bob"));
    EXPECT_EQ(m_changed, 0);
  };

  // A pasted link.
  const QString pastedState = StateOf(Auth().StartBrowserLogin().Url);
  const SignInOutcome pasted = Run(Auth().CompleteLoginAsync(LinkFromServicePage(pastedState)));
  EXPECT_FALSE(pasted.Success);
  EXPECT_TRUE(pasted.Message.startsWith(because)) << pasted.Message.toStdString();
  expectUnchanged();
  const auto lines = NewLogLines();
  EXPECT_TRUE(lines.back().starts_with("token exchange threw InvalidOperationException: Could not keep the API token"))
      << lines.back();

  // The loopback callback: the browser was told it is signed in, the program
  // says it is not.
  const auto attempt = Auth().StartBrowserLogin();
  EXPECT_EQ(Heading(Curl({QStringLiteral("-L"), attempt.Url}).output),
            "Signed in. You can close this tab and go back to the app.");
  const auto outcome = Outcome(attempt);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->Success);
  EXPECT_TRUE(outcome->Message.startsWith(because)) << outcome->Message.toStdString();
  expectUnchanged();

  // A pasted API token the service accepts.
  Fake().Answer({{"path", "/api/auth/validate"}});
  const SignInOutcome token = Run(Auth().UseApiTokenAsync(QStringLiteral("tok-new")));
  EXPECT_FALSE(token.Success);
  EXPECT_TRUE(token.Message.startsWith(because)) << token.Message.toStdString();
  expectUnchanged();
  EXPECT_TRUE(NewLogLines().back().starts_with("saving the sign-in threw InvalidOperationException: "))
      << NewLogLines().back();
  EXPECT_FALSE(LogHolds(QStringLiteral("tok-new")));
}
