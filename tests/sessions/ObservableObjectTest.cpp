/*
 * Checks how observable objects announce property changes and how plain and asynchronous commands
 * behave, with LabelledThing, OtherThing and Gate as subjects. A setter call is followed from the
 * stored value through its hook to the changing, changed, NOTIFY and canExecuteChanged signals,
 * which are either counted with QSignalSpy or logged in order by Recorder. The asynchronous tests
 * suspend their runs on a Gate that a zero timer opens, so nothing resumes until WaitFor turns the
 * event loop. The escaped-error hook is shared between tests, so the fixture clears it after each
 * one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <qcoro/qcorosignal.h>

#include "ObservableTestTypes.h"
#include "sessions/Commands.h"
#include "sessions/ObservableObject.h"
#include "sessions/PropertyNotices.h"

namespace Corvane::Test {
namespace {

using Brannic::App::AsyncCommand;
using Brannic::App::KnownPropertyChangedArgs;
using Brannic::App::KnownPropertyChangingArgs;
using Brannic::App::PropertyChangedNotice;
using Brannic::App::PropertyChangingNotice;

// Everything an observer of `thing` sees, in order: "changing:Name",
// "changed:Name", "notify:name" for a NOTIFY signal, "hook", "can-run".
class Recorder {
 public:
  // The connections name no receiver object, so destroying the recorder does not end them; they
  // last until the sender goes. Declare the recorder after the thing and let nothing raise once it
  // is gone, or the lambdas push into a dead vector.
  explicit Recorder(LabelledThing& thing) {
    QObject::connect(&thing, &ObservableObject::propertyChanging, [this, &thing](ObservableObject* source, const PropertyChangingNotice& n) {
      EXPECT_EQ(source, &thing);
      events.push_back("changing:" + n->PropertyName().toStdString());
    });
    QObject::connect(&thing, &ObservableObject::propertyChanged, [this, &thing](ObservableObject* source, const PropertyChangedNotice& n) {
      EXPECT_EQ(source, &thing);
      events.push_back("changed:" + n->PropertyName().toStdString());
    });
    QObject::connect(&thing, &LabelledThing::statusChanged, [this] { events.push_back("notify:status"); });
    QObject::connect(&thing, &LabelledThing::detailChanged, [this] { events.push_back("notify:detail"); });
    QObject::connect(&thing, &LabelledThing::isDoneChanged, [this] { events.push_back("notify:isDone"); });
    // Takes the thing's only hook slot. SetStatus calls it before raising "Extra", so "hook" is
    // logged ahead of "changed:Extra".
    thing.onStatusChanged = [this](const QString&) { events.push_back("hook"); };
    // Reading RunCommand here also creates the command. Before a first read SetStatus has only a
    // null pointer to pass on, and no "can-run" could be logged.
    QObject::connect(thing.RunCommand(), &Brannic::App::CommandBase::canExecuteChanged,
                     [this] { events.push_back("can-run"); });
  }
  std::vector<std::string> events;
};

// Both tables are indexed by the KnownProperty value, so they must hold the same 99 names in the
// same order. A new property needs an entry in both at the enum's position, and both sizes here
// raised.
TEST(NoticeTablesTest, OneNoticePerNameInTheSameOrderInBothTables) {
  const auto changing = KnownPropertyChangingArgs::All();
  const auto changed = KnownPropertyChangedArgs::All();
  ASSERT_EQ(changing.size(), 99u);
  ASSERT_EQ(changed.size(), 99u);
  std::set<QString> names;
  for (std::size_t i = 0; i < changing.size(); ++i) {
    SCOPED_TRACE(changing[i]->PropertyName().toStdString());
    EXPECT_EQ(changing[i]->PropertyName(), changed[i]->PropertyName());
    // insert() reports false for a name already in the set, so a duplicate fails at its second
    // position.
    EXPECT_TRUE(names.insert(changing[i]->PropertyName()).second) << "name listed twice";
    // Compares pointers: Get must hand out the very object at that index, not an equal copy.
    EXPECT_EQ(changing[i].get(), KnownPropertyChangingArgs::Get(static_cast<KnownProperty>(i)).get());
  }
  EXPECT_EQ(changing.front()->PropertyName(), "ForceInclude");
  EXPECT_EQ(changing.back()->PropertyName(), "HasSelection");
  EXPECT_EQ(KnownPropertyChangedArgs::Get(KnownProperty::IsChecked)->QmlName(), "isChecked");
}

// An equal value must end the setter before it raises or runs anything. The level starts as NaN,
// so both NaN cases write NaN over NaN, which == would call different.
TEST(ObservableObjectTest, EqualValuesRaiseNothingAndSkipTheHook) {
  LabelledThing thing;
  thing.SetStatus(QStringLiteral("Light"));
  auto items = std::make_shared<std::vector<int>>(std::vector<int>{1, 2});
  thing.SetItems(items);
  // The first SetStatus ran the hook once, so the count goes back to 0. The spies are made after
  // this setup for the same reason.
  thing.hookRuns = 0;

  QSignalSpy changing(&thing, &ObservableObject::propertyChanging);
  QSignalSpy changed(&thing, &ObservableObject::propertyChanged);
  QSignalSpy notify(&thing, &LabelledThing::statusChanged);
  const struct {
    const char* name;
    std::function<void()> set;
  } cases[] = {
      {"same text", [&] { thing.SetStatus(QStringLiteral("Light")); }},
      {"NaN over NaN", [&] { thing.SetLevel(std::nan("")); }},
      {"NaN of other bits over NaN", [&] { thing.SetLevel(-std::numeric_limits<double>::quiet_NaN()); }},
      {"same collection object", [&] { thing.SetItems(items); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EXPECT_EQ(changing.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(notify.count(), 0);
    EXPECT_EQ(thing.hookRuns, 0);
  }
}

// Each case starts from the value the last one left, so their order matters. A status change gives
// 3 changing notices (Status, Detail, IsDone) and 4 changed ones, the fourth being the hook's
// "Extra", which has no changing notice. Absent and empty text count as different although
// QString's == calls them equal. Collections are compared by pointer, so equal items in a new
// vector still raise.
TEST(ObservableObjectTest, DifferentValuesRaiseBothNotices) {
  LabelledThing thing;
  // "Status" announces two extra names and its hook raises one by name.
  const struct {
    const char* name;
    std::function<void()> set;
    int changing;
    int changed;
  } cases[] = {
      {"absent to empty text", [&] { thing.SetStatus(QStringLiteral("")); }, 3, 4},
      {"empty to absent text", [&] { thing.SetStatus(QString()); }, 3, 4},
      {"absent to 'Light'", [&] { thing.SetStatus(QStringLiteral("Light")); }, 3, 4},
      {"'Light' to 'light'", [&] { thing.SetStatus(QStringLiteral("light")); }, 3, 4},
      {"NaN to 0", [&] { thing.SetLevel(0); }, 1, 1},
      {"0 to -0 (equal by value)", [&] { thing.SetLevel(-0.0); }, 0, 0},
      {"a collection", [&] { thing.SetItems(std::make_shared<std::vector<int>>(std::vector<int>{1})); }, 1, 1},
      {"another collection with the same items",
       [&] { thing.SetItems(std::make_shared<std::vector<int>>(std::vector<int>{1})); }, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so that each case counts from 0.
    QSignalSpy changing(&thing, &ObservableObject::propertyChanging);
    QSignalSpy changed(&thing, &ObservableObject::propertyChanged);
    c.set();
    EXPECT_EQ(changing.count(), c.changing);
    EXPECT_EQ(changed.count(), c.changed);
  }
}

// Pins the whole order of one SetStatus call. The changing notices go out first, then the hook
// runs, then each changed notice is followed at once by its property's NOTIFY signal. The command
// is re-evaluated last. "Extra" has no notify entry because LabelledThing declares no such
// property.
TEST(ObservableObjectTest, ExtrasFollowTheOwnNameAndTheHookComesBeforeTheChangedNotices) {
  LabelledThing thing;
  Recorder recorder(thing);
  thing.SetStatus(QStringLiteral("done"));
  EXPECT_THAT(recorder.events,
              testing::ElementsAre("changing:Status", "changing:Detail", "changing:IsDone", "hook", "changed:Extra",
                                   "changed:Status", "notify:status", "changed:Detail", "notify:detail",
                                   "changed:IsDone", "notify:isDone", "can-run"));
  EXPECT_EQ(thing.Status(), "done");
}

// Were the value stored after the hook, Status() would still be null inside it and the result
// would be "|Dark".
TEST(ObservableObjectTest, TheHookSeesTheNewValueStored) {
  LabelledThing thing;
  QString seen;
  thing.onStatusChanged = [&](const QString& now) { seen = thing.Status() + "|" + now; };
  thing.SetStatus(QStringLiteral("Dark"));
  EXPECT_EQ(seen, "Dark|Dark");
}

TEST(ObservableObjectTest, CachedNoticesAreSharedByEveryInstanceOfEveryClass) {
  LabelledThing a;
  LabelledThing b;
  OtherThing c;
  // Bare addresses, kept only for comparing. A notice may be gone by then, so nothing here may
  // dereference them.
  std::vector<const void*> changing;
  std::vector<const void*> changed;
  std::vector<const void*> byName;
  // The list type is spelled out because the pointers are of two classes and would not deduce to
  // one element type.
  for (ObservableObject* o : std::initializer_list<ObservableObject*>{&a, &b, &c}) {
    QObject::connect(o, &ObservableObject::propertyChanging, [&](ObservableObject*, const PropertyChangingNotice& n) {
      if (n->PropertyName() == "Status") changing.push_back(n.get());
    });
    QObject::connect(o, &ObservableObject::propertyChanged, [&](ObservableObject*, const PropertyChangedNotice& n) {
      if (n->PropertyName() == "Status") changed.push_back(n.get());
      if (n->PropertyName() == "Extra") byName.push_back(n.get());
    });
  }
  a.SetStatus(QStringLiteral("x"));
  b.SetStatus(QStringLiteral("y"));
  c.SetStatus(QStringLiteral("z"));
  a.SetStatus(QStringLiteral("w"));
  // Four SetStatus calls give four notices of each kind: two from a, one each from b and c.
  // OtherThing has no hook, so "Extra" comes only three times.
  ASSERT_EQ(changing.size(), 4u);
  ASSERT_EQ(changed.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(changing[i], KnownPropertyChangingArgs::Get(KnownProperty::Status).get());
    EXPECT_EQ(changed[i], KnownPropertyChangedArgs::Get(KnownProperty::Status).get());
  }
  // A name raised by name gets a notice of its own every time.
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_NE(byName[0], KnownPropertyChangedArgs::Get(KnownProperty::Status).get());
}

TEST(ObservableObjectTest, NothingObservedWithoutSubscribers) {
  // No subscriber: the setter still stores and runs its hook.
  LabelledThing thing;
  // RunCommand has not been read, so the setter passes a null command along and must cope with it.
  thing.SetStatus(QStringLiteral("done"));
  EXPECT_EQ(thing.Status(), "done");
  EXPECT_EQ(thing.hookRuns, 1);
}

// The thing is the command's QObject parent and deletes it, so callers hold the pointer without
// owning it.
TEST(CommandTest, MadeOnFirstReadAndKept) {
  LabelledThing thing;
  Command* first = thing.RunCommand();
  EXPECT_EQ(thing.RunCommand(), first);
  EXPECT_EQ(first->parent(), &thing);
}

// execute() does not consult CanExecute. The status is null at first, so IsDone is false, yet the
// run is counted.
TEST(CommandTest, ADirectRunIgnoresTheCanRunTest) {
  LabelledThing thing;
  ASSERT_FALSE(thing.RunCommand()->CanExecute());
  thing.RunCommand()->execute();
  EXPECT_EQ(thing.runs, 1);
  QSignalSpy spy(thing.RunCommand(), &Brannic::App::CommandBase::canExecuteChanged);
  thing.SetStatus(QStringLiteral("done"));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(thing.RunCommand()->CanExecute());
}

// An empty can-run function leaves the command enabled.
TEST(CommandTest, AnArgumentReachesTheOperation) {
  QVariant seen;
  Command command([&](const QVariant& argument) { seen = argument; }, {}, nullptr);
  EXPECT_TRUE(command.CanExecute());
  command.execute(QStringLiteral("row 3"));
  EXPECT_EQ(seen.toString(), "row 3");
}

class AsyncCommandTest : public testing::Test {
 protected:
  // A hook set by a test captures that test's locals by reference, so it must not stay installed
  // once the test ends.
  void TearDown() override { Brannic::App::SetEscapedErrorHook({}); }

  // Runs the event loop until the condition holds, for at most 5 seconds, and returns whether it
  // held.
  static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }
};

// Each run signals canExecuteChanged at its start and at its end, so two overlapping runs bring
// the count to 1, 2 and finally 4. One opening of the gate resumes both.
TEST_F(AsyncCommandTest, DisabledWhileARunIsUnderWayEnabledAfter) {
  Gate gate;
  bool allowed = true;
  int finished = 0;
  // The lambda is itself a coroutine, and its captures live in the closure, not in the coroutine
  // frame. The command that holds it must therefore outlive both runs.
  AsyncCommand command(
      [&]() -> QCoro::Task<> {
        co_await qCoro(&gate, &Gate::opened);
        ++finished;
      },
      [&] { return allowed; }, nullptr);
  QSignalSpy spy(&command, &Brannic::App::CommandBase::canExecuteChanged);
  EXPECT_TRUE(command.CanExecute());

  command.execute();
  EXPECT_FALSE(command.CanExecute());
  EXPECT_EQ(spy.count(), 1);
  // A direct run meanwhile starts a second run.
  command.execute();
  EXPECT_EQ(command.RunsInProgress(), 2);
  EXPECT_EQ(spy.count(), 2);

  QTimer::singleShot(0, &gate, &Gate::Open);
  ASSERT_TRUE(WaitFor([&] { return finished == 2; }));
  EXPECT_EQ(command.RunsInProgress(), 0);
  EXPECT_EQ(spy.count(), 4);
  EXPECT_TRUE(command.CanExecute());
  // With no run left, the can-run function decides again. It is asked at each CanExecute call, so
  // the change is seen without a signal.
  allowed = false;
  EXPECT_FALSE(command.CanExecute());
}

TEST_F(AsyncCommandTest, AnEscapingErrorReachesTheHookOnTheUiThreadFromAPostedEvent) {
  std::vector<std::string> caught;
  QThread* hookThread = nullptr;
  Brannic::App::SetEscapedErrorHook([&](const std::exception_ptr& error) {
    hookThread = QThread::currentThread();
    // An exception_ptr gives no direct access to its object, so it is rethrown to read the text.
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      caught.push_back(e.what());
    }
  });
  Gate gate;
  // The co_return is never reached, but it makes the lambda a coroutine, so the exception is kept
  // in the returned task. Without it the lambda would be a plain function that throws out of the
  // call.
  AsyncCommand failsAtOnce([]() -> QCoro::Task<> { throw std::runtime_error("at once"); co_return; }, {}, nullptr);
  AsyncCommand failsLater(
      [&]() -> QCoro::Task<> {
        co_await qCoro(&gate, &Gate::opened);
        throw std::runtime_error("after waiting");
      },
      {}, nullptr);

  failsAtOnce.execute();
  // The run ended (the command is enabled again) but the error waits for the
  // event loop.
  EXPECT_TRUE(failsAtOnce.CanExecute());
  EXPECT_TRUE(caught.empty());
  failsLater.execute();
  QTimer::singleShot(0, &gate, &Gate::Open);
  ASSERT_TRUE(WaitFor([&] { return caught.size() == 2; }));
  EXPECT_THAT(caught, testing::ElementsAre("at once", "after waiting"));
  EXPECT_EQ(hookThread, QCoreApplication::instance()->thread());
  EXPECT_TRUE(failsLater.CanExecute());
}

// The two pointers are copied into the coroutine frame, so they stay valid when the command and
// its closure are deleted. What they point to must still outlive the run.
QCoro::Task<> WaitThenMark(Gate* gate, bool* finished) {
  co_await qCoro(gate, &Gate::opened);
  *finished = true;
}

TEST_F(AsyncCommandTest, ACommandDestroyedDuringItsRunIsNotTouchedAfterwards) {
  Gate gate;
  bool finished = false;
  // The operation owns nothing of the command's: it calls a coroutine that
  // gets what it needs as arguments, as owners' operations do.
  auto* command = new AsyncCommand([&gate, &finished] { return WaitThenMark(&gate, &finished); }, {}, nullptr);
  command->execute();
  // The run is suspended at the gate here, so whatever follows the co_await resumes only after the
  // delete.
  delete command;
  QTimer::singleShot(0, &gate, &Gate::Open);
  ASSERT_TRUE(WaitFor([&] { return finished; }));
}

}  // namespace
}  // namespace Corvane::Test
