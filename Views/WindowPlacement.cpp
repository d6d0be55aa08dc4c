#include "Views/WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace Corvane::App::Views {

namespace {

// Margins of IsOnScreen: how far a corner may lie outside the working area
// on the left and top, and how far it must stay from the right and bottom
// edges so that enough of the window remains to grab.
constexpr double kLeftSlack = 40;
constexpr double kTopSlack = 20;
constexpr double kRightReserve = 120;
constexpr double kBottomReserve = 80;

constexpr double kFirstRunShare = 0.95;  // of the working area, at most

double AtLeast(double minimum, double value) { return std::isfinite(value) ? std::max(minimum, value) : minimum; }

}  // namespace

bool IsOnScreen(double x, double y, std::span<const QRect> workingAreas) {
  for (const QRect& area : workingAreas) {
    const double left = area.x(), top = area.y(), width = area.width(), height = area.height();
    if (x >= left - kLeftSlack && x <= left + width - kRightReserve && y >= top - kTopSlack &&
        y <= top + height - kBottomReserve)
      return true;
  }
  return false;
}

QSizeF StartSize(const Brannic::App::AppSettings& settings) {
  return {AtLeast(kMinimumWidth, settings.Width), AtLeast(kMinimumHeight, settings.Height)};
}

std::optional<QPoint> StartPosition(const Brannic::App::AppSettings& settings, std::span<const QRect> workingAreas) {
  if (!settings.X || !settings.Y || !IsOnScreen(*settings.X, *settings.Y, workingAreas)) return std::nullopt;
  // On a screen, so both lie within the screens' pixel range: the casts
  // truncate towards zero and cannot overflow.
  return QPoint(static_cast<int>(*settings.X), static_cast<int>(*settings.Y));
}

QSizeF FirstRunSize(const Brannic::App::AppSettings& settings, double scale, const QRect& workingArea,
                    double renderScaling) {
  const double widthDip = workingArea.width() / renderScaling;
  const double heightDip = workingArea.height() / renderScaling;
  const double width = std::min(AtLeast(0, settings.Width * scale), kFirstRunShare * widthDip);
  const double height = std::min(AtLeast(0, settings.Height * scale), kFirstRunShare * heightDip);
  return {width, height};
}

QPoint CentredPosition(const QRect& workingArea, double renderScaling, const QSizeF& size) {
  const double widthDip = workingArea.width() / renderScaling;
  const double heightDip = workingArea.height() / renderScaling;
  return {workingArea.x() + static_cast<int>((widthDip - size.width()) * 0.5 * renderScaling),
          workingArea.y() + static_cast<int>((heightDip - size.height()) * 0.5 * renderScaling)};
}

void StoreClosingPlacement(Brannic::App::AppSettings& settings, const NormalBounds& bounds, bool maximized) {
  if (bounds.Remembered && bounds.Width > 0 && bounds.Height > 0) {
    settings.Width = bounds.Width;
    settings.Height = bounds.Height;
    settings.X = bounds.Position.x();
    settings.Y = bounds.Position.y();
  }
  settings.Maximized = maximized;
}

}  // namespace Corvane::App::Views
