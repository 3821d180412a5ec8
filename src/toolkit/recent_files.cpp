#include "toolkit/recent_files.h"

#include <gtk/gtk.h>

namespace tavimor::tk {

namespace {

void (*writeRecentFiles)(GtkRecentManager*) = nullptr;

bool recentFilesEnabled()
{
    GtkSettings* settings = gtk_settings_get_default();
    gboolean enabled = TRUE;
    if (settings)
        g_object_get(settings, "gtk-recent-files-enabled", &enabled, nullptr);
    return enabled;
}

}  // namespace

void keepOutOfRecentFiles()
{
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    // With the setting off, GTK 4.8 still takes gtk_recent_manager_add_item() as a change of the
    // list, and its handler of that change then writes the list out empty (tried: a list with
    // another program's file lost it). The recent files of every program of the user would be
    // lost the first time the doctor prints to a file, since GTK's file printer adds what it wrote.
    // So while the setting is off, the change handler of this process's recent-files managers does
    // nothing (nothing here shows the list, so it need not be read again either). Remove this once
    // GTK leaves the file alone with the setting off (its source still wrote it in 2026).
    auto* managerClass = static_cast<GtkRecentManagerClass*>(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
    if (!writeRecentFiles && managerClass->changed) {
        writeRecentFiles = managerClass->changed;
        managerClass->changed = [](GtkRecentManager* manager) {
            if (recentFilesEnabled())
                writeRecentFiles(manager);
        };
    }
    // Kept: the class holds the handler for as long as the process runs.
}

}  // namespace tavimor::tk
