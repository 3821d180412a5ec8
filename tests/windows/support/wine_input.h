#pragma once
// Real input under Wine, as a person's: xdotool moves the X server's pointer and presses its keys,
// and Wine hands them to the windows as it hands a person's. A Windows program under Wine can start
// a Unix program by its path on drive Z: (the Unix root); it runs beside Wine, so these wait on a
// file it writes when done, running the loop meanwhile.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace tavimor::testing {

// Runs `command` with /bin/sh and waits for it to end, running the loop meanwhile. Returns its exit
// status, or -1 when it could not be started or did not end in time.
int runUnixCommand(const std::string& command);

// Clicks the left button at `point` in `window`'s client area.
bool clickAt(HWND window, POINT point);
// Clicks the middle of `control`.
bool clickOn(HWND control);
// Clicks `count` times at the middle of `control`, `apart` from one click to the next, as one stream
// of real input.
bool clickRepeatedly(HWND control, int count, std::chrono::milliseconds apart);
// Turns the wheel `notches` times with the pointer at `point` in `window`'s client area (which may
// lie outside it, on the window's frame or scroll bar): away from the user when positive.
bool turnWheelAt(HWND window, POINT point, int notches);
// Presses keys as xdotool names them ("Escape", "ctrl+r", "F11").
bool pressKeys(const std::string& keys);
// Saves what the X screen shows as a PNG.
bool saveScreenshot(const std::filesystem::path& file);

// The folder to keep screenshots in (TAVIMOR_TEST_SCREENSHOTS), empty when none is set.
std::filesystem::path screenshotFolder();

}  // namespace tavimor::testing
