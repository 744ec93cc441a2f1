// Whether the browser engine is usable, and the dialog shown when it is not.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "skiff/core/url.hpp"
#include "skiff/platform/gtk/gtk_internal.hpp"

namespace skiff::gtk {
namespace fs = std::filesystem;

fs::path engine_dir() {
  if (const char* dir = std::getenv(kEngineDirEnv); dir != nullptr && dir[0] != '\0') return fs::path(dir);
  // WebKitGTK starts its helper programs from "webkit2gtk-4.1" beside its
  // library (for example /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1).
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&webkit_web_view_new), &info) != 0 && info.dli_fname != nullptr) {
    return fs::path(info.dli_fname).parent_path() / "webkit2gtk-4.1";
  }
  return fs::path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1");
}

bool engine_usable(const fs::path& dir) {
  for (const char* program : {"WebKitWebProcess", "WebKitNetworkProcess"}) {
    fs::path path = dir / program;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ::access(path.c_str(), X_OK) != 0) return false;
  }
  return true;
}

std::string missing_engine_markup(const std::string& download_page) {
  gchar* href = g_markup_escape_text(download_page.c_str(), -1);
  std::string text = "Could not find the WebView2 Runtime.\n\n";
  text += "Make sure it is installed or download it from <a href=\"";
  text += href;
  text += "\">";
  text += href;
  text += "</a>\n\n";
  text += "You may have it installed on another user account, but it is not available for this one.\n";
  g_free(href);
  return text;
}

namespace {

// Opens the link with the default handler and keeps the dialog open.
gboolean on_activate_link(GtkLabel*, const gchar* uri, gpointer) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    g_warning("cannot open %s: %s", redact_url(uri).c_str(), error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
  }
  return TRUE;
}

}  // namespace

void show_missing_engine_dialog(const std::string& download_page) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons("Error", nullptr, GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK, nullptr);
  if (dialog == nullptr) return;  // a dialog that cannot be shown is not an error of its own
  gtk_window_set_icon_name(GTK_WINDOW(dialog), "dialog-error");
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), missing_engine_markup(download_page).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_name(label, "skiff-missing-engine-text");
  g_signal_connect(label, "activate-link", G_CALLBACK(on_activate_link), nullptr);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
  gtk_widget_show_all(row);
  // The OK button holds the focus, so Enter and Esc both end the dialog.
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK)) {
    gtk_widget_grab_focus(ok);
  }

  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the window system see the dialog go before start-up ends.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace skiff::gtk
