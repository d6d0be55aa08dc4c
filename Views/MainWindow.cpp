#include "Views/MainWindow.h"

#include <stdexcept>

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>

#include "Views/AccessibleButton.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PublishViewModel.h"

namespace Corvane::App::Views {

using Brannic::App::AppSettings;
using Brannic::App::AutoUiScale;
using Brannic::App::ViewModels::MainViewModel;

namespace {

const QUrl kWindowUrl(QStringLiteral("qrc:/Corvane/Views/MainWindow.qml"));

// Qt keeps a screen's origin the same in device-independent units and in
// pixels and scales everything else from there by the screen's pixel ratio.
QPoint ToPhysical(const QScreen* screen, const QPointF& logical) {
  const QPointF origin = screen->geometry().topLeft();
  const QPointF physical = origin + (logical - origin) * screen->devicePixelRatio();
  return physical.toPoint();
}

QRect PhysicalWorkingArea(const QScreen* screen) {
  const QRect area = screen->availableGeometry();
  const double ratio = screen->devicePixelRatio();
  return {ToPhysical(screen, area.topLeft()), (QSizeF(area.size()) * ratio).toSize()};
}

QRect PhysicalGeometry(const QScreen* screen) {
  return {screen->geometry().topLeft(), (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize()};
}

}  // namespace

MainWindow::MainWindow() : m_settings(AppSettings::Current()) {
  // Readers hear a greyed button as disabled (before any button exists).
  InstallAccessibleButtons();
  // 2. The window from its markup, hidden until Show.
  m_engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&m_engine, kWindowUrl);
  QObject* root = component.create();
  m_window = qobject_cast<QQuickWindow*>(root);
  if (m_window == nullptr) {
    delete root;
    throw std::runtime_error("The main window did not load: " + component.errorString().toStdString());
  }
  m_window->setIcon(QIcon(QStringLiteral(":/Corvane/Views/Assets/app.ico")));

  // 3. The stored size, at least the minimum.
  const QSizeF size = StartSize(m_settings);
  m_window->resize(size.toSize());
  // 4. The stored interface scale.
  ApplyScale(m_settings.UiScale);
  // 5. The stored position, when it lies on a screen.
  const std::vector<QRect> areas = WorkingAreas();
  if (const std::optional<QPoint> position = StartPosition(m_settings, areas)) MoveToPhysical(*position);
  // 6. Maximised when it closed so.
  if (m_settings.Maximized) m_window->setWindowStates(Qt::WindowMaximized);

  // 7. Size and position changes, closing, opening and scaling changes.
  connect(m_window, &QWindow::widthChanged, this, &MainWindow::RememberNormalBounds);
  connect(m_window, &QWindow::heightChanged, this, &MainWindow::RememberNormalBounds);
  connect(m_window, &QWindow::xChanged, this, &MainWindow::RememberNormalBounds);
  connect(m_window, &QWindow::yChanged, this, &MainWindow::RememberNormalBounds);
  connect(m_window, &QWindow::screenChanged, this, [this](QScreen* screen) {
    FollowScreen(screen);
    ApplyAutoScale();
  });
  FollowScreen(m_window->screen());
  m_window->installEventFilter(this);
}

MainWindow::~MainWindow() { delete m_window; }

void MainWindow::SetDataContext(MainViewModel* viewModel) {
  if (m_viewModel) {
    disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel->Publish()->ActivateMainWindow = nullptr;
  }
  m_viewModel = viewModel;
  m_window->setProperty("viewModel", QVariant::fromValue(viewModel));
  if (viewModel != nullptr) {
    connect(viewModel, &Brannic::App::ObservableObject::propertyChanged, this, &MainWindow::OnViewModelPropertyChanged);
    // The sign-in hands control back here once the browser has come back.
    // The view model may outlive this window: the hook checks it still exists.
    viewModel->Publish()->ActivateMainWindow = [window = QPointer<MainWindow>(this)] {
      if (window) window->Activate();
    };
  }
}

void MainWindow::Show() { m_window->setVisible(true); }

void MainWindow::Activate() {
  if (m_window->windowStates() & Qt::WindowMinimized) m_window->setWindowStates(Qt::WindowNoState);
  m_window->setVisible(true);
  m_window->raise();
  m_window->requestActivate();
}

std::vector<QRect> MainWindow::WorkingAreas() {
  std::vector<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas.push_back(PhysicalWorkingArea(screen));
  return areas;
}

void MainWindow::OnViewModelPropertyChanged(Brannic::App::ObservableObject* sender,
                                            const Brannic::App::PropertyChangedNotice& notice) {
  if (notice && notice->PropertyName() == QLatin1String("UiScale") && sender == m_viewModel)
    ApplyScale(m_viewModel->UiScale());
}

void MainWindow::ApplyScale(double scale) { m_window->setProperty("uiScale", scale); }

void MainWindow::FollowScreen(QScreen* screen) {
  disconnect(m_screenDpi);
  if (screen != nullptr)
    m_screenDpi = connect(screen, &QScreen::logicalDotsPerInchChanged, this, &MainWindow::ApplyAutoScale);
}

bool MainWindow::IsNormalState() const {
  return (m_window->windowStates() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
}

QPoint MainWindow::PhysicalPosition() const {
  const QScreen* screen = m_window->screen();
  return screen != nullptr ? ToPhysical(screen, m_window->position()) : m_window->position();
}

void MainWindow::MoveToPhysical(const QPoint& position) {
  // The screen whose pixels hold the point converts it; failing that, the
  // primary screen.
  const QScreen* target = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens())
    if (PhysicalGeometry(screen).contains(position)) {
      target = screen;
      break;
    }
  if (target == nullptr) {
    m_window->setPosition(position);
    return;
  }
  const QPointF origin = target->geometry().topLeft();
  m_window->setPosition((origin + (QPointF(position) - origin) / target->devicePixelRatio()).toPoint());
}

void MainWindow::RememberNormalBounds() {
  if (!IsNormalState()) return;
  m_bounds.Remembered = true;
  m_bounds.Width = m_window->width();
  m_bounds.Height = m_window->height();
  m_bounds.Position = PhysicalPosition();
}

void MainWindow::ApplyAutoScale() {
  if (!m_opened) return;
  // 1. Only with a view model and while the scale is the automatic one.
  if (!m_viewModel || m_settings.UiScalePicked) return;
  // 2. The automatic scale; the window follows through "UiScale".
  QScreen* screen = m_window->screen();
  const double renderScaling = m_window->devicePixelRatio();
  const double scale = AutoUiScale::Pick(screen, MainViewModel::UiScaleOptions(), renderScaling);
  m_viewModel->ApplyAutoUiScale(scale);
  // 3. The first-run size only until a position was saved.
  if (m_settings.X.has_value() || !IsNormalState() || screen == nullptr) return;
  // 4.-5. The stored size, scaled, within 95 % of the working area.
  const QRect area = PhysicalWorkingArea(screen);
  m_window->resize(FirstRunSize(m_settings, scale, area, renderScaling).toSize());
  // 6. Centred, with the size the window really took.
  MoveToPhysical(CentredPosition(area, renderScaling, QSizeF(m_window->width(), m_window->height())));
}

void MainWindow::OnClosing() {
  if (m_closed) return;
  m_closed = true;
  // 1.-2. The placement.
  // Minimised and full screen count as not maximised, even when the window
  // was maximised before.
  StoreClosingPlacement(m_settings, m_bounds, m_window->windowStates() == Qt::WindowMaximized);
  // 3. Saved (failures are silent there).
  m_settings.Save();
  // 4. The scan cache takes no further writes and its writer gets up to 5 s.
  if (m_viewModel && m_viewModel->Cache()) m_viewModel->Cache()->Dispose();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window) {
    if (event->type() == QEvent::Expose && !m_opened && m_window->isExposed()) {
      m_opened = true;
      ApplyAutoScale();
    } else if (event->type() == QEvent::Close) {
      OnClosing();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace Corvane::App::Views
