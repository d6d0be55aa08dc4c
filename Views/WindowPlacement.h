#pragma once

// The main window's placement rules as pure functions over plain numbers, so
// they can be checked without a window or a screen. Positions and working
// areas are in physical pixels; sizes in device-independent units.

#include <optional>
#include <span>

#include <QPoint>
#include <QRect>
#include <QSizeF>

#include "storage/AppSettings.h"

namespace Corvane::App::Views {

inline constexpr double kDefaultWidth = 1280;
inline constexpr double kDefaultHeight = 800;
inline constexpr double kMinimumWidth = 900;
inline constexpr double kMinimumHeight = 560;

// True when (x, y), a window's top-left corner, lies far enough inside one of
// the working areas to be reached: at most 40 pixels left of or 20 above it,
// at least 120 pixels from its right and 80 from its bottom edge (bounds
// inclusive). Areas are tried in order; false without any.
bool IsOnScreen(double x, double y, std::span<const QRect> workingAreas);

// The size a window opens with: the stored size raised to the minimum size. A
// stored size that is not a finite number counts as the minimum.
QSizeF StartSize(const Brannic::App::AppSettings& settings);

// Where a window opens: the stored position, truncated towards zero, when both
// coordinates are stored and lie on a screen; nullopt otherwise (the
// platform's placement stands).
std::optional<QPoint> StartPosition(const Brannic::App::AppSettings& settings, std::span<const QRect> workingAreas);

// The first-run size: the stored size times the interface scale, cut to 95 %
// of the working area (given in pixels, converted with `renderScaling`).
QSizeF FirstRunSize(const Brannic::App::AppSettings& settings, double scale, const QRect& workingArea,
                    double renderScaling);

// The position that centres a window of `size` (device-independent units) on
// the working area (pixels): each offset truncated towards zero.
QPoint CentredPosition(const QRect& workingArea, double renderScaling, const QSizeF& size);

// The window's last bounds in the normal state, remembered while it is open.
struct NormalBounds {
  bool Remembered = false;
  double Width = 0;   // client width, device-independent units
  double Height = 0;  // client height
  QPoint Position;    // top-left corner, pixels
};

// The placement part of closing: the remembered normal bounds (when there
// are any, with a size above zero) and whether the window is maximised
// (minimised and full screen are not) go into the settings. Saves nothing.
void StoreClosingPlacement(Brannic::App::AppSettings& settings, const NormalBounds& bounds, bool maximized);

}  // namespace Corvane::App::Views
