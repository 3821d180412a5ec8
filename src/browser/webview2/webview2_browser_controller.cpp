// The browser on Windows: WebView2, the system's web view. The only code that includes WebView2.h.
#include "browser/address.h"
#include "browser/browser_controller.h"
#include "browser/link_policy.h"
#include "browser/webview2/com_handler.h"
#include "browser/webview2/downloads.h"
#include "browser/webview2/environment_options.h"
#include "browser/webview2/link_routing.h"
#include "browser/webview2/permission_requests.h"
#include "browser/windows_surface.h"
#include "platform/windows/text.h"

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "WebView2.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace tavimor::browser {

namespace {

using webview2::ComRef;
using webview2::Handler;

using EnvironmentCreated = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment*>;
using ControllerCreated = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                  ICoreWebView2Controller*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler,
                                    IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationCompletedEventArgs*>;
using ContentLoading = Handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
                               ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using PermissionRequested = Handler<ICoreWebView2PermissionRequestedEventHandler,
                                    IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2PermissionRequestedEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                              ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

using DownloadStarting = Handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler,
                                 ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>;

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The folder where the engine keeps what pages store: the user's local application data, readable
// and writable by the user alone (a protected list of one entry: the user's own account).
std::wstring privateUserDataFolder()
{
    // The known-folder string is freed whether or not the call succeeded. When it failed, folder
    // stays empty and the engine is later given nullptr, so it chooses its own data folder.
    PWSTR local = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local)) && local)
        folder = std::filesystem::path(local) / L"Tavimor" / L"DoctorApp";
    CoTaskMemFree(local);
    // An empty result makes initialize pass nullptr as the data folder.
    if (folder.empty())
        return {};
    std::error_code ignored;
    // Errors are ignored here. If the folder cannot be made, SetFileSecurityW below fails on it
    // too, and the path is still returned.
    std::filesystem::create_directories(folder, ignored);

    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        // This first call, with zero size, only learns how many bytes the TOKEN_USER needs. It
        // fails on purpose and leaves that count in size.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::string buffer(size, '\0');
        LPWSTR sid = nullptr;
        if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            // OI and CI make the single full-access entry inherited by the files and subfolders
            // created later, including the engine's WebView2 folder.
            const std::wstring descriptor = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
            PSECURITY_DESCRIPTOR security = nullptr;
            if (ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, &security,
                                                                     nullptr)) {
                // PROTECTED_DACL stops entries inherited from the parent folder from applying. The
                // result is not checked, so on failure the folder keeps its inherited access.
                SetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 security);
                LocalFree(security);
            }
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    // The engine is pointed at a subfolder, which takes the protection above through inheritance
    // when the engine creates it.
    return (folder / L"WebView2").wstring();
}

// The engine's view lives in a window of the backend's own until the page gives it a place.
HWND makeParkingWindow()
{
    // The function-local static registers the class only once per process. A failed registration
    // yields 0, CreateWindowExW then fails, and parking_ stays null.
    static const ATOM registered = [] {
        WNDCLASSEXW windowClass{sizeof(windowClass)};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TavimorWebViewParking";
        return RegisterClassExW(&windowClass);
    }();
    (void)registered;
    // The window has zero size and no WS_VISIBLE style, so it is never shown. It only gives the
    // view a parent until place() moves it.
    return CreateWindowExW(0, L"TavimorWebViewParking", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

std::string failureText(const char* what, HRESULT result)
{
    char code[16];
    // For example, E_FAIL gives "0x80004005", so the text becomes "what (0x80004005)". The 16
    // bytes hold the 10 characters plus the terminator.
    snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
    return std::string(what) + " (" + code + ")";
}

class WebView2BrowserController final : public BrowserController, public WindowsSurface, public tk::AsyncOwner {
public:
    // Members are built in declaration order, not in the order of this list. options_ and
    // frontendOrigin_ are declared before outwardLinks_ and downloads_, so both are ready when
    // passed. The lambdas capture this and read host_ and the view only when they are called.
    explicit WebView2BrowserController(BrowserOptions options)
        : options_(std::move(options)), frontendOrigin_(webOrigin(options_.frontendAddress)),
          outwardLinks_(std::make_unique<webview2::OutwardLinks>(
              frontendOrigin_,
              webview2::Desktop{.open = &openInDesktop, .programFor = &desktopProgramFor, .ask = askOverWindow()},
              [this] { return latestUserAction(); }, [this](const PageNotice& notice) { notices_.emit(notice); })),
          downloads_(std::make_unique<webview2::Downloads>(
              std::filesystem::path(std::u8string(options_.downloadDirectory.begin(), options_.downloadDirectory.end())),
              [this](const DownloadStatus& status) { downloadStatus_.emit(status); },
              webview2::DownloadGate{.permit =
                                         [this](const std::string& address) {
                                             // The permit is decided when a download starts, from
                                             // the main frame's address and the user's latest
                                             // input at that moment.
                                             return webview2::downloadPermit(address, mainAddress(), frontendOrigin_,
                                                                             latestUserAction());
                                         },
                                     .ask = askOverWindow()}))
    {
    }

    ~WebView2BrowserController() override
    {
        // Running downloads are cancelled while the engine still runs, so that it drops what it
        // wrote of them rather than keeping it to resume.
        downloads_.reset();
        // Link routing is dropped after downloads and before alive_ is released.
        outwardLinks_.reset();
        // No event reaches a controller that is gone.
        alive_.reset();
        // controller_ was created inside parking_, so the view is closed before that first parent
        // window is destroyed.
        if (controller_)
            controller_->Close();
        if (parking_)
            DestroyWindow(parking_);
    }

    tk::Pending<void> initialize() override
    {
        // initializing_ is never cleared, so any second call fails, whether the first one
        // succeeded, failed or is still running.
        if (initializing_)
            return tk::Pending<void>::failed(BrowserError("the browser is already being created"));
        initializing_ = true;
        // Beside the program, as the installer puts it.
        loader_ = LoadLibraryW(L"WebView2Loader.dll");
        // The entry point is looked up by name. When the DLL or the export is missing, create is
        // null and initialization fails before any window is made.
        auto create = loader_ ? reinterpret_cast<CreateEnvironment>(
                                    reinterpret_cast<void*>(GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")))
                              : nullptr;
        if (!create)
            return tk::Pending<void>::failed(BrowserError("WebView2Loader.dll is missing"));
        // The parking window must exist before the engine is asked, because createController hands
        // it to the engine as the view's parent.
        parking_ = makeParkingWindow();
        tk::Completer<void> done;
        const std::wstring folder = privateUserDataFolder();
        // Each callback checks this weak copy, so a callback that arrives after destruction does
        // nothing.
        std::weak_ptr<int> alive = alive_;
        auto* handler = EnvironmentCreated::make([this, alive, done](HRESULT result, ICoreWebView2Environment* environment) {
            // done may already be completed because the synchronous failure path below fails it. A
            // late callback must not settle it a second time.
            if (alive.expired() || done.isCompleted())
                return S_OK;
            if (FAILED(result) || !environment) {
                done.fail(BrowserError(failureText("the WebView2 runtime could not start", result)));
                return S_OK;
            }
            createController(environment, done);
            return S_OK;
        });
        // The page's language and the engine's own texts follow the user's display language, as
        // Windows' other programs do.
        ICoreWebView2EnvironmentOptions* environmentOptions = webview2::makeEnvironmentOptions(webview2::userLanguage());
        // Passing nullptr as the first argument lets the loader pick the installed runtime. An
        // empty folder becomes nullptr, as explained above.
        const HRESULT started = create(nullptr, folder.empty() ? nullptr : folder.c_str(), environmentOptions, handler);
        environmentOptions->Release();
        // This releases the reference to the handler created here. The engine keeps its own
        // reference while it still needs the handler.
        handler->Release();
        // Without a runtime the loader fails here, at once: the page keeps its loading face.
        if (FAILED(started) && !done.isCompleted())
            done.fail(BrowserError(failureText("no WebView2 runtime", started)));
        // The returned pending settles only when the controller callback runs, or when either
        // creation step fails.
        return done.pending();
    }

    // webview_ is set only in the controller callback, so this is false until initialization has
    // succeeded.
    bool isInitialized() const override { return static_cast<bool>(webview_); }

    tk::Pending<void> setBackgroundColor(std::uint32_t argb) override
    {
        ComRef<ICoreWebView2Controller2> controller2;
        if (!controller_ || FAILED(controller_->QueryInterface(IID_ICoreWebView2Controller2,
                                                               reinterpret_cast<void**>(controller2.out()))))
            return tk::Pending<void>::failed(BrowserError("no browser"));
        // The packed ARGB value is split into its four bytes. For example, 0x80FF0000 gives A
        // 0x80, R 0xFF, G 0 and B 0.
        const COREWEBVIEW2_COLOR colour{static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                                        static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb)};
        if (FAILED(controller2->put_DefaultBackgroundColor(colour)))
            return tk::Pending<void>::failed(BrowserError("the background colour was refused"));
        return tk::Pending<void>::ready();
    }

    tk::Pending<void> setPopupWindowPolicy(PopupWindowPolicy policy) override
    {
        if (!webview_)
            return tk::Pending<void>::failed(BrowserError("no browser"));
        // A value cast from any integer is rejected here. Only 0 to 2 are accepted as policies.
        if (static_cast<int>(policy) < 0 || static_cast<int>(policy) > 2)
            return tk::Pending<void>::failed(BrowserError("no such pop-up window policy"));
        popupPolicy_ = policy;
        return tk::Pending<void>::ready();
    }

    tk::Pending<void> loadUrl(const std::string& address) override
    {
        if (!webview_)
            return tk::Pending<void>::failed(BrowserError("no browser"));
        // Addresses whose webOrigin is empty are refused before the engine sees them.
        if (webOrigin(address).empty())
            return tk::Pending<void>::failed(BrowserError("not an http or https address"));
        // Ready means the engine accepted the navigation, not that the page has loaded. Progress
        // is reported later through loadingState_.
        if (FAILED(webview_->Navigate(platform::toWide(address).c_str())))
            return tk::Pending<void>::failed(BrowserError("the address was refused"));
        return tk::Pending<void>::ready();
    }

    tk::EventStream<PageLoadState>& loadingState() override { return loadingState_; }
    BrowserSurface& surface() override { return *this; }
    void setPermissionHandler(PermissionHandler handler) override { permissionHandler_ = std::move(handler); }
    // WebView2 takes back no question on its own: a request stays answerable until answered.
    void setPermissionWithdrawalHandler(PermissionWithdrawalHandler) override {}
    tk::EventStream<DownloadStatus>& downloads() override { return downloadStatus_; }
    // downloads_ is reset only in the destructor, so it is present for the whole working life of
    // the controller.
    void cancelDownload(std::uint64_t id) override { downloads_->cancel(id); }
    tk::EventStream<PageNotice>& notices() override { return notices_; }
    tk::EventStream<std::string>& foreignOrigin() override { return foreignOrigin_; }
    // The front end goes through the same checks as any other address, so it fails before
    // initialization.
    tk::Pending<void> loadFrontEnd() override { return loadUrl(options_.frontendAddress); }

    void reload() override
    {
        if (webview_)
            webview_->Reload();
    }
    // The view is given no separate cache-bypassing reload here, so both calls do the same thing.
    void reloadBypassingCache() override { reload(); }
    void goBack() override
    {
        if (webview_)
            webview_->GoBack();
    }
    void goForward() override
    {
        if (webview_)
            webview_->GoForward();
    }
    // Each step multiplies or divides by 1.1, and setZoom clamps the result. From 1.0, two zoomIn
    // calls give 1.1 and then 1.21.
    void zoomIn() override { setZoom(zoom_ * 1.1); }
    void zoomOut() override { setZoom(zoom_ / 1.1); }
    void resetZoom() override { setZoom(1.0); }
    double zoomLevel() const override { return zoom_; }
    // WebView2 has its own print (Ctrl+P) and find (Ctrl+F) in the view.
    void print() override {}
    void find(const std::string&, std::function<void(unsigned)>) override {}
    void findNext() override {}
    void findPrevious() override {}
    void finishFind() override {}

    // WebView2 cannot ask a page whether it may go (no counterpart of beforeunload for the host):
    // the window closes when asked.
    tk::Pending<bool> requestClose() override
    {
        // Before initialization the close request fails. Afterwards it always resolves to true.
        if (!webview_)
            return tk::Pending<bool>::failed(BrowserError("no browser"));
        return tk::Pending<bool>::ready(true);
    }
    void setLeaveConfirmationHandler(LeaveConfirmationHandler) override {}
    void setUnresponsivePageHandler(UnresponsivePageHandler, UnresponsivePageWithdrawal) override {}
    tk::EventStream<bool>& pageFullScreen() override { return pageFullScreen_; }
    // The engine's capture state is not wired yet: nothing is reported, so there is nothing to stop.
    tk::EventStream<MediaCapture>& mediaCapture() override { return mediaCapture_; }
    void stopMediaCapture() override {}

    // WindowsSurface.
    void place(HWND host, const RECT& bounds) override
    {
        if (!controller_)
            return;
        // host_ is remembered for questions and for the user-action check. Each call may move the
        // view to another host.
        host_ = host;
        controller_->put_ParentWindow(host);
        controller_->put_Bounds(bounds);
        controller_->put_IsVisible(TRUE);
    }
    void focus() override
    {
        if (controller_)
            controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

private:
    // This is the second creation step, reached only from the environment callback with the same
    // completer.
    void createController(ICoreWebView2Environment* environment, tk::Completer<void> done)
    {
        std::weak_ptr<int> alive = alive_;
        auto* handler = ControllerCreated::make([this, alive, done](HRESULT result, ICoreWebView2Controller* controller) {
            if (alive.expired() || done.isCompleted())
                return S_OK;
            if (FAILED(result) || !controller) {
                done.fail(BrowserError(failureText("the browser could not be created", result)));
                return S_OK;
            }
            // controller_ is kept even when no view can be had below, so the destructor still
            // closes it.
            controller_ = ComRef<ICoreWebView2Controller>::share(controller);
            // The result of get_CoreWebView2 is judged only by whether webview_ is set afterwards.
            controller_->get_CoreWebView2(webview_.out());
            if (!webview_) {
                done.fail(BrowserError("the browser has no web view"));
                return S_OK;
            }
            // Events are registered before done completes, so any navigation the caller starts
            // after the pending settles is already observed.
            watchEvents();
            done.complete();
            return S_OK;
        });
        // The view starts out inside parking_ and stays there until place() gives it a host.
        const HRESULT started = environment->CreateCoreWebView2Controller(parking_, handler);
        handler->Release();
        if (FAILED(started) && !done.isCompleted())
            done.fail(BrowserError(failureText("the browser could not be created", started)));
    }

    void watchEvents()
    {
        // Each registration writes the same token, and none is removed here. The handlers stay
        // registered as long as the view exists.
        EventRegistrationToken token;
        auto* starting = NavigationStarting::make([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            // The loading state is emitted only when routeNavigation returns true for this
            // navigation.
            if (outwardLinks_->routeNavigation(args))
                loadingState_.emit(PageLoadState::loading);
            return S_OK;
        });
        webview_->add_NavigationStarting(starting, &token);
        starting->Release();
        // The page's own content is on its way: the main frame stands at its address now.
        auto* contentLoading = ContentLoading::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            noteShownOrigin();
            return S_OK;
        });
        webview_->add_ContentLoading(contentLoading, &token);
        contentLoading->Release();
        auto* completed = NavigationCompleted::make([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            // Also for a navigation that failed: the engine's error page stands where the user is.
            noteShownOrigin();
            // This fires for failed navigations too, so every navigation that started as loading
            // is followed by completed.
            loadingState_.emit(PageLoadState::navigationCompleted);
            return S_OK;
        });
        webview_->add_NavigationCompleted(completed, &token);
        completed->Release();
        auto* permission = PermissionRequested::make([this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            webview2::answerPermissionRequest(args, permissionHandler_);
            return S_OK;
        });
        webview_->add_PermissionRequested(permission, &token);
        permission->Release();
        auto* newWindow = NewWindowRequested::make([this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            outwardLinks_->routeNewWindow(args);
            return S_OK;
        });
        webview_->add_NewWindowRequested(newWindow, &token);
        newWindow->Release();
        // With the browser process the view closes: its downloads never say how they end.
        auto* failed = ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            // The default kind is not the browser-exited kind, so a failing getter never tells
            // downloads that the browser is gone.
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
            if (args && SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                downloads_->browserGone();
            return S_OK;
        });
        webview_->add_ProcessFailed(failed, &token);
        failed->Release();
        // Downloads came with the runtime's fourth interface; an older runtime keeps its own
        // handling (which numbers a name that is taken rather than replacing the file).
        ComRef<ICoreWebView2_4> webview4;
        // Without ICoreWebView2_4, no DownloadStarting handler is registered, and downloads_ never
        // sees a download.
        if (SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(webview4.out()))) &&
            webview4) {
            auto* download = DownloadStarting::make([this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                downloads_->start(args);
                return S_OK;
            });
            webview4->add_DownloadStarting(download, &token);
            download->Release();
        }
    }

    // The desktop's default program for the address: the user's browser, mail or phone program.
    static bool openInDesktop(const std::string& address)
    {
        // ShellExecuteW returns a value above 32 on success and a code of 32 or less on failure,
        // so the pointer is read as an integer.
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", platform::toWide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return result > 32;
    }

    // The name of the program registered for the address's scheme; empty when none is.
    static std::string desktopProgramFor(const std::string& address)
    {
        // An address without a scheme has no registered program, so the result is empty.
        const std::wstring scheme = platform::toWide(addressScheme(address));
        if (scheme.empty())
            return {};
        wchar_t name[256] = {};
        DWORD size = static_cast<DWORD>(std::size(name));
        // The name must fit in 256 wide characters. A failed lookup, including a name that does
        // not fit, gives an empty name.
        if (FAILED(AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_FRIENDLYAPPNAME, scheme.c_str(), nullptr, name, &size)))
            return {};
        return platform::toUtf8(name);
    }

    // Questions go over the window the view is shown in.
    webview2::Ask askOverWindow()
    {
        // host_ is read when the question is asked, not when the closure is made. Before place()
        // it is null, and askOver then answers false at once.
        return [this](const webview2::Question& question, webview2::Answered answered) {
            return webview2::askOver(host_, question, std::move(answered));
        };
    }

    // The user's latest input while the window was the one in front (the page runs in the engine's
    // own process, whose input this process does not see; every key, click or move counts).
    webview2::UserAction latestUserAction() const
    {
        HWND root = host_ ? GetAncestor(host_, GA_ROOT) : nullptr;
        LASTINPUTINFO input{sizeof(input), 0};
        // No action is reported when there is no host, when another window is in front, or when
        // the last-input query fails.
        if (!root || GetForegroundWindow() != root || !GetLastInputInfo(&input))
            return {};
        // A tick count of 0 is sent as 1, so the first field is never 0 when an action is
        // reported. The second field is the action's age: a tick count of 5000 and a dwTime of
        // 4200 give 800 ms. Unsigned subtraction keeps the age right across the tick counter's
        // wrap.
        return {input.dwTime ? input.dwTime : 1u, std::chrono::milliseconds(GetTickCount() - input.dwTime)};
    }

    // Tells the window when the main frame shows another site than the front end's, and which.
    void noteShownOrigin()
    {
        // foreignOriginAfter works out the new value from the previous one. The stream emits only
        // when that value changes, so repeated events for the same site emit nothing.
        const std::string foreign = foreignOriginAfter(shownForeignOrigin_, mainAddress(), frontendOrigin_);
        if (foreign == shownForeignOrigin_)
            return;
        shownForeignOrigin_ = foreign;
        foreignOrigin_.emit(foreign);
    }

    // The result is empty when there is no view yet or when the engine gives no source.
    std::string mainAddress() const
    {
        LPWSTR source = nullptr;
        std::string address;
        if (webview_ && SUCCEEDED(webview_->get_Source(&source)) && source)
            address = platform::toUtf8(source);
        CoTaskMemFree(source);
        return address;
    }

    void setZoom(double level)
    {
        // Zoom is kept between 0.25 and 5.0. The value is stored even without a controller, so
        // zoomLevel reports it before the view exists.
        zoom_ = std::clamp(level, 0.25, 5.0);
        if (controller_)
            controller_->put_ZoomFactor(zoom_);
    }

    const BrowserOptions options_;
    const std::string frontendOrigin_;
    // This shared int exists only so that callbacks can hold weak copies of it. Its value is never
    // read.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    HMODULE loader_ = nullptr;
    HWND parking_ = nullptr;
    bool initializing_ = false;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> webview_;
    // The policy starts as deny until setPopupWindowPolicy changes it.
    PopupWindowPolicy popupPolicy_ = PopupWindowPolicy::deny;
    double zoom_ = 1.0;
    PermissionHandler permissionHandler_;
    tk::EventStream<PageLoadState> loadingState_;
    tk::EventStream<DownloadStatus> downloadStatus_;
    // host_ is null until place() is first called. latestUserAction and questions treat null as
    // having no window.
    HWND host_ = nullptr;
    std::unique_ptr<webview2::OutwardLinks> outwardLinks_;
    std::unique_ptr<webview2::Downloads> downloads_;
    tk::EventStream<std::string> foreignOrigin_;
    std::string shownForeignOrigin_;
    tk::EventStream<bool> pageFullScreen_;
    tk::EventStream<PageNotice> notices_;
    tk::EventStream<MediaCapture> mediaCapture_;
};

}  // namespace

std::unique_ptr<BrowserController> createBrowserController(BrowserOptions options)
{
    return std::make_unique<WebView2BrowserController>(std::move(options));
}

}  // namespace tavimor::browser
