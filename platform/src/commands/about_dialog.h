#pragma once
// The About dialog that the default menu's About entry opens.

#include <gtk/gtk.h>

#include "platform/context.h"

namespace platform {

// A dialog, not yet shown, with the product's name and version from the
// package metadata and, only when the bundle settings carry them, the author
// and the copyright text. Owned by GTK's list of top-levels until destroyed.
GtkAboutDialog* build_about_dialog(const Context& context, GtkWindow* parent);

}  // namespace platform
