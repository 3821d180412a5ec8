// The program on Windows: one window with one page; a second launch brings that window forward.
#include "browser/browser_controller.h"
#include "home/frontend_config.h"
#include "home/home_page_state.h"
#include "toolkit/loop_hook.h"
#include "windows/app_window.h"
#include "windows/permission_dialog.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <chrono>
#include <thread>

namespace tavimor::home {

HomePageSetup HomePageSetup::forBuild()
{
    return {
        .createBrowser = [] { return browser::createBrowserController(buildBrowserOptions()); },
        .createPrompt = [] { return windows::createPermissionDialog(); },
        .frontendAddress = std::string(build::kFrontendAddress),
    };
}

}  // namespace tavimor::home

namespace {

// The running program's window, brought forward. The first launch may not have made its window
// yet; it is looked for a little while.
void showRunningWindow()
{
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (HWND running = FindWindowW(tavimor::windows::kWindowClass, nullptr)) {
            if (IsIconic(running))
                ShowWindow(running, SW_RESTORE);
            SetForegroundWindow(running);
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    // One program per user session: the mutex lives as long as this process.
    HANDLE single = CreateMutexW(nullptr, FALSE, L"Local\\TavimorDoctorApp");
    if (single && GetLastError() == ERROR_ALREADY_EXISTS) {
        showRunningWindow();
        return 0;
    }
    // WebView2 needs a single-threaded apartment on the window's thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    bool running = true;
    {
        tavimor::windows::AppWindow window(tavimor::home::HomePageSetup::forBuild(), [&running] { running = false; });
        window.show(showCommand);
        while (running)
            tavimor::tk::loop::iterate(true);
    }
    CoUninitialize();
    if (single)
        CloseHandle(single);
    return 0;
}
