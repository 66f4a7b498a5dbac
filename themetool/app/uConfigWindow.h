// The window side of the configuration helpers.
#pragma once

class QWidget;

namespace themetool {

// Cancels the input method's composition in the window: the widget that has the window's
// focus drops its composition text, and the input method forgets what it was composing.
void CancelComposition(QWidget *window);

}  // namespace themetool
