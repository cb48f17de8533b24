/*
 * Fills a GTK About dialog from the package metadata and from the optional bundle settings and
 * window icon.
 */
#include "about_dialog.h"

#include "image_resource.h"

namespace platform {

GtkAboutDialog* build_about_dialog(const Context& context, GtkWindow* parent) {
  auto* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  gtk_about_dialog_set_program_name(dialog, context.package.display_name.c_str());
  gtk_about_dialog_set_version(dialog, context.package.version.to_string().c_str());
  const BundleSettings& bundle = context.config.bundle_settings;
  if (bundle.about_author) {
    // GTK expects a NULL-terminated list of author strings; this one holds a single author.
    const gchar* authors[] = {bundle.about_author->c_str(), nullptr};
    gtk_about_dialog_set_authors(dialog, authors);
  }
  if (bundle.copyright_text) gtk_about_dialog_set_copyright(dialog, bundle.copyright_text->c_str());
  if (context.default_window_icon) {
    gtk_about_dialog_set_logo(dialog, pixbuf_of(*context.default_window_icon).get());
  }
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // Makes the dialog close when its parent window is destroyed.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  return dialog;
}

}  // namespace platform
