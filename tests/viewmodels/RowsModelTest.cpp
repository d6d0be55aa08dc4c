/*
 * Checks how the rows model passes on changes of the rows it holds: a changed row must give one
 * dataChanged with its current index, however it came in, and a row taken out must give none. The
 * spies are attached after the rows are in place, so they count just the changes made through the
 * rows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QtGlobal>

#include "engine/FrameResult.h"
#include "sessions/FrameRow.h"
#include "viewmodels/FrameRowsModel.h"

namespace {

using Brannic::App::FrameRow;
using Brannic::App::ViewModels::FrameRowsModel;

std::shared_ptr<FrameRow> Row(const std::string& path) {
  Brannic::Engine::FrameResult result;
  result.Path = path;
  return std::make_shared<FrameRow>(std::move(result));
}

// Collects the warnings Qt writes while it lives.
class Warnings {
 public:
  // The handler must be a plain function pointer, so the lambda captures nothing and writes to a
  // static list. That list outlives the object and is cleared here.
  Warnings() {
    s_seen.clear();
    m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtWarningMsg) s_seen.push_back(text.toStdString());
    });
  }
  // Puts the earlier handler back, so messages after the test go where they went before.
  ~Warnings() { qInstallMessageHandler(m_previous); }
  static const std::vector<std::string>& Seen() { return s_seen; }

 private:
  static inline std::vector<std::string> s_seen;
  QtMessageHandler m_previous = nullptr;
};

// Row a is handed in three times and b twice; a connection per hand-in would show as extra
// signals.
TEST(RowsModelTest, EachRowIsWatchedOnceHoweverOftenItIsHandedIn) {
  const Warnings warnings;
  FrameRowsModel model;
  const auto a = Row("/f/a.fits");
  const auto b = Row("/f/b.fits");
  model.Reset({a, b});
  model.Reset({a, b});  // the same rows again
  model.Append({a});    // and one of them once more
  QSignalSpy changed(&model, &FrameRowsModel::dataChanged);

  b->SetTargetName(QStringLiteral("M 31"));
  ASSERT_EQ(changed.count(), 1) << "one notice, one dataChanged";
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  a->SetTargetName(QStringLiteral("M 33"));
  EXPECT_EQ(changed.count(), 2);
  // The streamed text is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(warnings.Seen().empty()) << warnings.Seen().front();
}

TEST(RowsModelTest, ARemovedRowIsNoLongerReportedAndTheOthersKeepTheirPlace) {
  FrameRowsModel model;
  const auto a = Row("/f/a.fits");
  const auto b = Row("/f/b.fits");
  const auto c = Row("/f/c.fits");
  model.Append({a, b, c});
  model.RemoveAll({a.get()});
  QSignalSpy changed(&model, &FrameRowsModel::dataChanged);

  a->SetTargetName(QStringLiteral("gone"));
  EXPECT_EQ(changed.count(), 0);
  c->SetTargetName(QStringLiteral("M 31"));
  ASSERT_EQ(changed.count(), 1);
  // With a gone, c has moved from index 2 to 1.
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);

  // A reset to c alone must also stop watching b, and moves c to index 0.
  model.Reset({c});
  b->SetTargetName(QStringLiteral("dropped"));
  EXPECT_EQ(changed.count(), 1);
  c->SetTargetName(QStringLiteral("M 33"));
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[1][0].toModelIndex().row(), 0);
}

}  // namespace
