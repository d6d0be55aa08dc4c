#pragma once

namespace Corvane::App::Views {

// Installs, once per process, the accessibility interface of the views'
// buttons: every Qt Quick Templates button (push, tool, toggle, check box,
// list entry) that is in the accessibility tree. It reports what Qt 6.4's
// own interface leaves out for these controls: a disabled button as
// disabled (neither enabled nor sensitive to an AT-SPI reader), and a
// checkable button as checkable with its checked state; everything else
// (role, name, place, parent, press and toggle actions) as Qt does. A change
// of the enabled state is announced to the reader. UI thread, after the
// application object exists.
void InstallAccessibleButtons();

}  // namespace Corvane::App::Views
