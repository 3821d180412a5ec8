/*
 * Carries out the header's input helpers by running Unix commands from inside Wine. runUnixCommand
 * starts /bin/sh through drive Z:, has the script write its exit status into a file under Z:\tmp,
 * and polls, running the loop, until that file appears. Each pointer helper turns a client point
 * into screen coordinates and hands xdotool a single command line; keys and screenshots go the
 * same way. unixPath and quoted turn Windows paths into quoted Unix ones the shell reads as one
 * word.
 */
#include "windows/support/wine_input.h"

#include "support/loop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tavimor::testing {

namespace {

// A Windows path as Unix sees it through drive Z:.
std::string unixPath(const std::filesystem::path& path)
{
    // Example: Z:\tmp\a.png becomes /tmp/a.png. A path on another drive keeps its letter, and only
    // its backslashes change.
    std::string text = std::filesystem::absolute(path).string();
    if (text.size() > 2 && (text[0] == 'Z' || text[0] == 'z') && text[1] == ':')
        text = text.substr(2);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// Wraps text in single quotes for sh, turning each quote inside into '\'' (close, escaped quote,
// reopen). Example: it's gives 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

}  // namespace

int runUnixCommand(const std::string& command)
{
    // Under Z:\tmp, whose Unix path is plain (Wine's temporary folder lies inside its own folder).
    static unsigned serial = 0;
    // The process id and a serial that grows with each call keep the status files of different
    // test programs, and of one program's calls, apart.
    const std::filesystem::path done = std::filesystem::path(L"Z:\\tmp") /
                                       ("tavimor-unix-" + std::to_string(GetCurrentProcessId()) + "-" +
                                        std::to_string(++serial));
    // A leftover file of the same name would end the wait at once with a stale status.
    std::filesystem::remove(done);
    // The status goes to a .part file first and is then renamed into place, so the poll never sees
    // the file before its number is written in full.
    const std::string script = command + "; echo $? > " + quoted(unixPath(done) + ".part") + " && mv " +
                               quoted(unixPath(done) + ".part") + " " + quoted(unixPath(done));
    // The script is widened byte by byte and sits inside double quotes, so it has to be ASCII and
    // hold no double quote of its own.
    std::wstring commandLine = L"Z:\\bin\\sh -c \"" + std::wstring(script.begin(), script.end()) + L"\"";
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    // Both handles are closed at once, since the end of the command is learned from the status
    // file rather than from the process.
    if (process.hProcess)
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
    // Polls every 20 ms for up to 30 s, running the loop meanwhile; a timeout gives -1.
    if (!runLoopPollingUntil([&] { return std::filesystem::exists(done); }, std::chrono::seconds(30),
                             std::chrono::milliseconds(20)))
        return -1;
    int status = -1;
    // If the file holds no number, status stays -1.
    std::ifstream(done) >> status;
    std::filesystem::remove(done);
    return status;
}

bool clickAt(HWND window, POINT point)
{
    // Windows screen coordinates are given to xdotool relative to the X window titled Wine
    // desktop, %1 being the first window its search found.
    ClientToScreen(window, &point);
    // The virtual desktop is one X window; Windows' screen coordinates are its own.
    return runUnixCommand("xdotool search --name 'Wine desktop' mousemove --window %1 " + std::to_string(point.x) + " " +
                          std::to_string(point.y) + " sleep 0.1 click 1") == 0;
}

bool clickOn(HWND control)
{
    RECT rect;
    GetClientRect(control, &rect);
    // Example: a client rectangle of 0,0,80,24 gives the point 40,12 in the control's own client
    // area.
    return clickAt(control, POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

bool clickRepeatedly(HWND control, int count, std::chrono::milliseconds apart)
{
    RECT rect;
    GetClientRect(control, &rect);
    POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(control, &point);
    // --repeat with --delay in milliseconds puts all the clicks into one xdotool run, so no other
    // input comes between them.
    return runUnixCommand("xdotool search --name 'Wine desktop' mousemove --window %1 " + std::to_string(point.x) + " " +
                          std::to_string(point.y) + " sleep 0.1 click --repeat " + std::to_string(count) +
                          " --delay " + std::to_string(apart.count()) + " 1") == 0;
}

bool turnWheelAt(HWND window, POINT point, int notches)
{
    // The sign picks the button and std::abs the count. Example: -3 gives three clicks of button
    // 5, 100 ms apart.
    ClientToScreen(window, &point);
    // X's buttons 4 and 5 are the wheel's turns away and toward.
    return runUnixCommand("xdotool search --name 'Wine desktop' mousemove --window %1 " + std::to_string(point.x) + " " +
                          std::to_string(point.y) + " sleep 0.1 click --repeat " + std::to_string(std::abs(notches)) +
                          " --delay 100 " + (notches > 0 ? "4" : "5")) == 0;
}

bool pressKeys(const std::string& keys)
{
    // --clearmodifiers keeps modifiers that happen to be held from changing the keys pressed.
    return runUnixCommand("xdotool key --clearmodifiers " + keys) == 0;
}

bool saveScreenshot(const std::filesystem::path& file)
{
    // import -window root captures the whole X screen; the Unix path is quoted so spaces in it
    // survive.
    return runUnixCommand("import -window root " + quoted(unixPath(file))) == 0;
}

std::filesystem::path screenshotFolder()
{
    wchar_t buffer[MAX_PATH];
    // GetEnvironmentVariableW returns 0 when the variable is unset and the needed size when the
    // buffer is too small, so both cases give an empty path.
    const DWORD length = GetEnvironmentVariableW(L"TAVIMOR_TEST_SCREENSHOTS", buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    // length is at least 1 here, so folder is never empty when front() reads it. Example:
    // /srv/shots becomes Z:/srv/shots.
    std::wstring folder(buffer, length);
    // A Unix path, as the test stage gives it, is on drive Z:.
    if (folder.front() == L'/')
        folder = L"Z:" + folder;
    return std::filesystem::path(folder);
}

}  // namespace tavimor::testing
