/*
 * Checks that QML bindings on a FrameRow and an AsyncCommand refresh when C++ changes those
 * objects. A small QML object copies five of their properties through bindings, and the test reads
 * the copies back after each change. Changes to the row must arrive within the setter call, while
 * the command's return to idle is awaited on the event loop.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include "ObservableTestTypes.h"
#include "sessions/Commands.h"
#include "sessions/FrameRow.h"

namespace Corvane::Test {
namespace {

using Brannic::App::AsyncCommand;
using Brannic::App::FrameRow;

// Stays suspended until the gate emits opened, so the test decides how long the command runs.
QCoro::Task<> WaitForGate(Gate* gate) { co_await qCoro(gate, &Gate::opened); }

// Bindings in a real QML engine follow what C++ changes: the generic notices
// reach QML through the properties' own NOTIFY signals.
TEST(FrameRowQmlTest, BindingsFollowRowsAndCommands) {
  Brannic::Engine::FrameResult result;
  result.Path = "/data/Stacked/light_0001.fits";
  result.ImageType = "Light";
  FrameRow row(std::move(result), QString());
  // Row, gate and command are declared before the engine and the view, so they outlive the
  // bindings that read them.
  Gate gate;
  AsyncCommand command([&gate] { return WaitForGate(&gate); }, {}, nullptr);

  // A plain QObject as the root, registered here: the binding check needs no
  // QML module beyond the engine itself.
  qmlRegisterType<QObject>("Corvane.Test", 1, 0, "Binder");
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("row", &row);
  engine.rootContext()->setContextProperty("command", &command);
  QQmlComponent component(&engine);
  component.setData(R"(
import Corvane.Test
Binder {
  property string status: row.status
  property var brush: row.statusBrush
  property var hfr: row.effectiveHfr
  property string mark: row.ninaMark
  property bool enabled: command.canExecute
}
)",
                    QUrl());
  std::unique_ptr<QObject> view(component.create());
  ASSERT_NE(view, nullptr) << component.errorString().toStdString();

  EXPECT_EQ(view->property("status").toString(), "not uploaded - looks stacked (name looks processed)");
  EXPECT_EQ(view->property("brush").value<QColor>(), QColor("#D29922"));
  EXPECT_FALSE(view->property("hfr").isValid());
  EXPECT_TRUE(view->property("enabled").toBool());

  row.SetForceInclude(true);
  EXPECT_EQ(view->property("status").toString(), "included by you - looked stacked (name looks processed)");
  EXPECT_EQ(view->property("brush").value<QColor>(), QColor("#A9B4C0"));

  auto nina = std::make_shared<Brannic::App::NinaSessionFiles::Image>();
  // 2.375 is exact in binary, so 237.5 hundredths is a true half and goes to the even 238, read
  // back as 2.38.
  nina->HFR = 2.375;
  row.SetNina(nina);
  EXPECT_EQ(view->property("hfr").toDouble(), 2.38);
  EXPECT_EQ(view->property("mark").toString(), "✓");

  command.execute();
  EXPECT_FALSE(view->property("enabled").toBool());
  gate.Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->property("enabled").toBool(); }, 5000));
}

}  // namespace
}  // namespace Corvane::Test
