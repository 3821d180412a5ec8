/*
 * Makes unique temporary folders through GLib and removes them either when their object is
 * destroyed or, for the at-exit kind, in a single atexit handler that removes every folder queued
 * by then. ScopedXdgHome builds on one such folder: it points the three XDG variables at
 * subfolders and remembers their earlier values. It checks that GLib reports the new data and
 * cache folders, and its destructor restores the earlier values.
 */
#include "support/temp_directory.h"

#include <glib.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace tavimor::testing {

namespace {

std::vector<std::filesystem::path>& foldersRemovedAtExit()
{
    // Built on the first call and kept for the rest of the program.
    static std::vector<std::filesystem::path> folders;
    return folders;
}

void removeAtExit(const std::filesystem::path& folder)
{
    static std::once_flag registered;
    // call_once registers the handler only once, however many folders are queued.
    std::call_once(registered, [] {
        // The list is made first so that it outlives the handler (exit runs them in reverse).
        foldersRemovedAtExit();
        std::atexit([] {
            for (const auto& path : foldersRemovedAtExit()) {
                std::error_code ignored;
                // Errors are ignored, so a folder that is already gone does not stop the others
                // from being removed.
                std::filesystem::remove_all(path, ignored);
            }
        });
    });
    foldersRemovedAtExit().push_back(folder);
}

}  // namespace

ScopedTempDirectory::ScopedTempDirectory(const std::string& prefix) : ScopedTempDirectory(prefix, Removal::onDestruction)
{
}

ScopedTempDirectory::ScopedTempDirectory(const std::string& prefix, Removal removal) : removal_(removal)
{
    GError* error = nullptr;
    // g_dir_make_tmp fills in the XXXXXX with a unique suffix in the system temporary folder:
    // "tavimor-test-XXXXXX" becomes something like "tavimor-test-a1B2c3". The caller frees the
    // returned string.
    gchar* made = g_dir_make_tmp((prefix + "-XXXXXX").c_str(), &error);
    if (!made) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot make a temporary folder: " + message);
    }
    path_ = made;
    g_free(made);
}

ScopedTempDirectory::~ScopedTempDirectory()
{
    if (removal_ == Removal::atProgramExit) {
        removeAtExit(path_);
        return;
    }
    std::error_code ignored;
    // The error code keeps the destructor from throwing; a folder that cannot be removed is left
    // behind.
    std::filesystem::remove_all(path_, ignored);
}

ScopedXdgHome::ScopedXdgHome()
{
    const std::pair<const char*, std::filesystem::path> variables[] = {
        {"XDG_DATA_HOME", root_.path() / "data"},
        {"XDG_CACHE_HOME", root_.path() / "cache"},
        {"XDG_CONFIG_HOME", root_.path() / "config"},
    };
    for (const auto& [name, folder] : variables) {
        std::filesystem::create_directories(folder);
        const char* old = g_getenv(name);
        // A variable that was unset is recorded as nullopt, so the destructor unsets it instead of
        // setting it to an empty string.
        previous_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        g_setenv(name, folder.c_str(), TRUE);
    }
    // GLib keeps these folders after it first reads them, so a mismatch here means it read the old
    // values before this object set them. XDG_CONFIG_HOME is not checked.
    if (std::filesystem::path(g_get_user_data_dir()) != dataHome() ||
        std::filesystem::path(g_get_user_cache_dir()) != cacheHome())
        throw std::logic_error("GLib read the XDG folders before the test's temporary ones were set");
}

ScopedXdgHome::~ScopedXdgHome()
{
    for (const auto& [name, value] : previous_) {
        if (value)
            g_setenv(name.c_str(), value->c_str(), TRUE);
        else
            g_unsetenv(name.c_str());
    }
}

}  // namespace tavimor::testing
