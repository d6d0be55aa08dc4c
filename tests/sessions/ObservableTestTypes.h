#pragma once

// Small observable classes that exercise the setter convention the way the
// real rows and view models use it.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "sessions/ObservableObject.h"

namespace Corvane::Test {

using Brannic::App::Command;
using Brannic::App::KnownProperty;
using Brannic::App::ObservableObject;

class LabelledThing : public ObservableObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ Status NOTIFY statusChanged)
  Q_PROPERTY(QString detail READ Detail NOTIFY detailChanged)
  Q_PROPERTY(bool isDone READ IsDone NOTIFY isDoneChanged)

 public:
  const QString& Status() const { return m_status; }
  QString Detail() const { return m_status + QStringLiteral("!"); }
  bool IsDone() const { return m_status == QLatin1String("done"); }
  double Level() const { return m_level; }
  const std::shared_ptr<std::vector<int>>& Items() const { return m_items; }

  // "Status" announces "Detail" and "IsDone" too; its hook raises a name of
  // its own and re-evaluates a command.
  void SetStatus(const QString& value) {
    SetWithHook(m_status, value, KnownProperty::Status, {KnownProperty::Detail, KnownProperty::IsDone},
                [this](const QString& now) {
                  ++hookRuns;
                  if (onStatusChanged) onStatusChanged(now);
                  RaisePropertyChanged(QStringLiteral("Extra"));
                },
                {m_run});
  }
  void SetLevel(double value) { Set(m_level, value, KnownProperty::Progress); }
  void SetItems(std::shared_ptr<std::vector<int>> value) { Set(m_items, std::move(value), KnownProperty::Rows); }

  Command* RunCommand() {
    return CommandOnce(m_run, [this] {
      return new Command([this] { ++runs; }, [this] { return IsDone(); }, this);
    });
  }

  int hookRuns = 0;
  int runs = 0;
  std::function<void(const QString&)> onStatusChanged;

 signals:
  void statusChanged();
  void detailChanged();
  void isDoneChanged();

 private:
  QString m_status;
  double m_level = std::numeric_limits<double>::quiet_NaN();
  std::shared_ptr<std::vector<int>> m_items;
  Command* m_run = nullptr;
};

// A second class that uses the name "Status" too.
class OtherThing : public ObservableObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ Status NOTIFY statusChanged)

 public:
  const QString& Status() const { return m_status; }
  void SetStatus(const QString& value) { Set(m_status, value, KnownProperty::Status); }

 signals:
  void statusChanged();

 private:
  QString m_status;
};

// A signal that asynchronous operations wait for; the test opens it.
class Gate : public QObject {
  Q_OBJECT

 public:
  void Open() { emit opened(); }

 signals:
  void opened();
};

}  // namespace Corvane::Test
