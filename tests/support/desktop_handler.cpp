/*
 * Registers a recorder as the default application for the given MIME types, inside the test's own
 * XDG data and config folders. The recorder is a shell script that writes its whole environment
 * and appends each argument as a line to a log. received() and environment() read those files
 * back. waitForReceived runs the loop with a directory monitor, so the script's writes from
 * another process wake it.
 */
#include "support/desktop_handler.h"

#include "support/loop.h"

#include <gio/gio.h>

#include <fstream>
#include <stdexcept>

namespace tavimor::testing {

namespace {

// The same id names the desktop file and is the default written into mimeapps.list.
constexpr const char* kDesktopId = "tavimor-test-recorder.desktop";

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // Missing folders are created, and a failed write throws.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

RecordingDesktopHandler::RecordingDesktopHandler(const std::vector<std::string>& types)
{
    const std::filesystem::path data = g_get_user_data_dir();
    const std::filesystem::path config = g_get_user_config_dir();
    // Both folders must have "tavimor-xdg" in their path, so that these files are written only
    // there.
    if (data.string().find("tavimor-xdg") == std::string::npos || config.string().find("tavimor-xdg") == std::string::npos)
        throw std::logic_error("the desktop handler stand-in needs the test's own XDG folders");
    desktopFile_ = data / "applications" / kDesktopId;
    mimeapps_ = config / "mimeapps.list";
    script_ = data / "tavimor-test-recorder.sh";
    log_ = data / "tavimor-test-recorder.log";
    environmentLog_ = data / "tavimor-test-recorder.environment";

    // Logs from earlier runs are removed, so received() and environment() reflect only calls to
    // this handler.
    std::filesystem::remove(log_);
    std::filesystem::remove(environmentLog_);
    // The environment first, whole (NUL-separated: values may hold line breaks), then the arguments.
    writeFile(script_, "#!/bin/sh\nenv -0 > '" + environmentLog_.string() + ".new' && mv '" + environmentLog_.string() +
                           ".new' '" + environmentLog_.string() + "'\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" +
                           log_.string() + "'; done\n");
    // The script writes the environment to a .new file and moves it into place, so environment()
    // never reads it half-written. owner_all makes the script executable for Exec.
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    std::string mimeTypes;
    std::string defaults = "[Default Applications]\n";
    // Example: for {"text/plain"} this gives MimeType=text/plain; and the line
    // text/plain=tavimor-test-recorder.desktop.
    for (const auto& type : types) {
        mimeTypes += type + ";";
        defaults += type + "=" + kDesktopId + "\n";
    }
    // %u in Exec hands the opened URI to the script as its argument.
    writeFile(desktopFile_, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script_.string() +
                                " %u\nMimeType=" + mimeTypes + "\nNoDisplay=true\n");
    writeFile(mimeapps_, defaults);
}

RecordingDesktopHandler::~RecordingDesktopHandler()
{
    std::error_code ignored;
    // The error_code overload keeps removal of an absent file from throwing in the destructor.
    for (const auto& path : {desktopFile_, mimeapps_, script_, log_, environmentLog_})
        std::filesystem::remove(path, ignored);
}

std::vector<std::string> RecordingDesktopHandler::received() const
{
    std::vector<std::string> lines;
    // One entry per logged argument; before any call the log is absent and the list is empty.
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> RecordingDesktopHandler::environment() const
{
    std::map<std::string, std::string> variables;
    std::ifstream in(environmentLog_, std::ios::binary);
    // Entries are split at their first '=', so values keep any further '=' and line breaks, and
    // entries with no '=' are skipped.
    for (std::string entry; std::getline(in, entry, '\0');)
        if (const auto equals = entry.find('='); equals != std::string::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    return variables;
}

bool RecordingDesktopHandler::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    return runLoopUntilFolderHas(log_.parent_path(), [&] { return received().size() >= count; }, timeout);
}

bool runLoopUntilFolderHas(const std::filesystem::path& folder, const std::function<bool()>& done,
                           std::chrono::milliseconds timeout)
{
    // Another process writes there: its changes wake the loop through the monitor.
    GFile* file = g_file_new_for_path(folder.c_str());
    GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    // If no monitor could be made, the loop still waits for `done` until the timeout, with no
    // wake-ups from file changes.
    const bool result = runLoopUntil(done, timeout);
    if (monitor) {
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
    g_object_unref(file);
    return result;
}

}  // namespace tavimor::testing
