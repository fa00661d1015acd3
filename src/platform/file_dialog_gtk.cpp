// The file dialogs on GTK 3: the toolkit's file chooser, run modally on the main thread beside the
// GLFW window.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "i18n.h"
#include "platform/file_dialog.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// Last: Xlib's macros (None, Status, ...) would clash with names above.
#include <gdk/gdkx.h>

// GLFW's X11 access (declared here: its native header wants the XRandR headers too).
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace platform {

namespace {

// Once per process. The program keeps the C locale: numbers in files and texts must not follow
// the user's locale.
bool gtk_ready() {
    static const bool ready = [] {
        gtk_disable_setlocale();
        bool ok = gtk_init_check(nullptr, nullptr);
        if (!ok) std::fputs("file dialogs: GTK cannot start\n", stderr);
        return ok;
    }();
    return ready;
}

// Lets the main loop take what destroying a dialog left behind, so the window goes at once. The
// loop does not always send what is queued (not while the display holds its events back), and
// nothing runs GTK again until the next dialog: unsent, the closed dialog would stay on screen.
void pump() {
    while (gtk_events_pending()) gtk_main_iteration();
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

bool ends_with_extension(const char* name, const std::vector<std::string>& exts) {
    std::string_view n(name ? name : "");
    size_t dot = n.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view have = n.substr(dot + 1);
    for (const auto& e : exts) {
        if (e.size() != have.size()) continue;
        bool same = true;
        for (size_t i = 0; i < e.size() && same; ++i) same = g_ascii_tolower(e[i]) == g_ascii_tolower(have[i]);
        if (same) return true;
    }
    return false;
}

// GTK's own patterns match case-sensitively; a file saved as Show.BRLX must still show.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        auto* exts = new std::vector<std::string>(f.extensions);
        gtk_file_filter_add_custom(
            filter, GTK_FILE_FILTER_DISPLAY_NAME,
            [](const GtkFileFilterInfo* info, gpointer data) -> gboolean {
                return ends_with_extension(info->display_name, *static_cast<std::vector<std::string>*>(data));
            },
            exts, [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Ties the dialog to the program's window, so a window manager keeps it above that window (which
// may float above everything else) instead of behind it.
GdkWindow* attach_to_window(GtkWidget* dialog) {
    GLFWwindow* current = glfwGetCurrentContext();
    if (!current) return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    Window xid = glfwGetX11Window(current);
    if (!xid) return nullptr;
    GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, xid);
    if (!parent) return nullptr;
    gtk_widget_realize(dialog);
    gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
    return parent;
}

bool ask_replace(GtkWidget* chooser, const std::string& path) {
    const char* question = i18n::pick("已經有同名的檔案，要取代嗎？", "A file with this name already exists. Replace it?");
    GtkWidget* q = gtk_message_dialog_new(GTK_WINDOW(chooser), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question);
    gchar* shown = g_filename_display_name(path.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(q), "%s", shown);
    g_free(shown);
    gtk_window_set_title(GTK_WINDOW(q), question);
    gtk_dialog_add_buttons(GTK_DIALOG(q), i18n::pick("取消", "Cancel"), GTK_RESPONSE_CANCEL,
                           i18n::pick("取代", "Replace"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(q), GTK_RESPONSE_ACCEPT);
    int answer = gtk_dialog_run(GTK_DIALOG(q));
    gtk_widget_destroy(q);
    pump();
    return answer == GTK_RESPONSE_ACCEPT;
}

std::optional<std::string> run_chooser(GtkFileChooserAction action, const FileDialog& d) {
    if (!gtk_ready()) return std::nullopt;
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE   ? i18n::pick("儲存", "Save")
                         : action == GTK_FILE_CHOOSER_ACTION_OPEN ? i18n::pick("開啟", "Open")
                                                                  : i18n::pick("選擇", "Choose");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(d.title.c_str(), nullptr, action, i18n::pick("取消", "Cancel"),
                                                    GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    add_filters(chooser, d.filters);
    if (d.start_folder) gtk_file_chooser_set_current_folder(chooser, d.start_folder->c_str());
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // The question comes from settle_save_path, about the name with its extension.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
        if (!d.default_name.empty()) gtk_file_chooser_set_current_name(chooser, d.default_name.c_str());
    }
    GdkWindow* parent = attach_to_window(dialog);

    std::optional<std::string> out;
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        if (!name) continue;  // nothing local chosen: the dialog stays
        std::string typed(name);
        g_free(name);
        if (action != GTK_FILE_CHOOSER_ACTION_SAVE) {
            out = std::move(typed);
            break;
        }
        out = settle_save_path(typed, d, [&](const std::string& path) { return ask_replace(dialog, path); });
        if (out) break;
    }
    gtk_widget_destroy(dialog);
    if (parent) g_object_unref(parent);
    pump();
    note_modal_dialog_closed();
    return out;
}

class GtkDialogs final : public FileDialogs {
public:
    std::optional<std::string> open_file(const FileDialog& d) override {
        return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, d);
    }
    std::optional<std::string> save_file(const FileDialog& d) override {
        return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, d);
    }
    std::optional<std::string> choose_folder(const FileDialog& d) override {
        return run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, d);
    }
};

}  // namespace

std::shared_ptr<FileDialogs> system_file_dialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace platform
