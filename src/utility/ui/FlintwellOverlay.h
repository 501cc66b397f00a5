#pragma once

#include <QString>

#include "platform/ui/ProgressOverlay.h"

class QWidget;

// Progress and tip overlays on a view (the host widget). Main thread only.
namespace Flintwell {

// Adds a new busy overlay on top of the view, shows it with animation and
// returns it; callers may switch its mode and set progress and labels.
platform::ProgressOverlay* showProgressOverlay(QWidget* view);

// Marks every overlay of the view to be removed once hidden, then hides
// each with animation.
void hideProgressOverlays(QWidget* view);

// Shows the named image ("success" or "failed") with the text in the
// 14-point system font and hides it after tipOverlayDelay() seconds. Takes
// over the view's topmost overlay unless that one has finished hiding (a
// running busy overlay thus turns into the tip); otherwise adds and shows a
// new one. A hide already pending on a reused overlay that falls due sooner
// is kept. Returns the overlay used.
platform::ProgressOverlay* showTipOverlay(QWidget* view, const QString& imageName, const QString& text);

// The tip's hide delay, 2 seconds; tests shorten it.
double tipOverlayDelay();
void setTipOverlayDelay(double seconds);

} // namespace Flintwell
