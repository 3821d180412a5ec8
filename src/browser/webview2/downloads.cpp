#include "browser/webview2/downloads.h"

#include "browser/download_names.h"
#include "platform/windows/text.h"

#include <windows.h>

#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace tavimor::browser::webview2 {

namespace {

using StateChanged = Handler<ICoreWebView2StateChangedEventHandler, IID_ICoreWebView2StateChangedEventHandler,
                             ICoreWebView2DownloadOperation*, IUnknown*>;
using BytesReceivedChanged = Handler<ICoreWebView2BytesReceivedChangedEventHandler,
                                     IID_ICoreWebView2BytesReceivedChangedEventHandler,
                                     ICoreWebView2DownloadOperation*, IUnknown*>;

// A string the engine hands out, freed as COM's.
std::wstring takeString(LPWSTR text)
{
    std::wstring result = text ? text : L"";
    CoTaskMemFree(text);
    return result;
}

std::string systemMessage(DWORD error)
{
    return std::system_category().message(static_cast<int>(error));
}

// Makes a new, empty file of a name nobody has in `folder`, for the engine to write the download
// to. Never opens one that exists.
std::filesystem::path makePlaceholder(const std::filesystem::path& folder, DWORD& error)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t tag[17];
        swprintf(tag, 17, L"%08x%08x", random(), random());
        const std::filesystem::path candidate = folder / (std::wstring(L".tavimor-download-") + tag + L".part");
        HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return candidate;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

std::string reasonFor(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason)
{
    if (reason >= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED &&
        reason <= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH) {
        if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE)
            return "the disk is full";
        if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS ||
            reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY ||
            reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED)
            return "the file was blocked";
        return "the file could not be written";
    }
    if (reason >= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED &&
        reason <= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST)
        return "the connection was lost";
    if (reason >= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED &&
        reason <= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT)
        return "the server did not send the file";
    if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN)
        return "the program was closing";
    return "the download failed";
}

}  // namespace

struct Downloads::Download {
    std::uint64_t id = 0;
    ComRef<ICoreWebView2DownloadOperation> operation;
    EventRegistrationToken stateToken{};
    EventRegistrationToken bytesToken{};
    bool watching = false;
    std::filesystem::path folder;
    std::filesystem::path placeholder;  // ours until the file gets its name or is removed
    std::string name;
    bool ended = false;      // reported saved, cancelled or failed: nothing more is reported
    bool cancelled = false;  // the user cancelled it
    // Below every percent, so that a download of unknown size is reported as such after the first
    // report (progress 0).
    int reportedPercent = -2;

    void stopWatching()
    {
        if (!std::exchange(watching, false))
            return;
        operation->remove_StateChanged(stateToken);
        operation->remove_BytesReceivedChanged(bytesToken);
    }

    // The engine's partial file goes with the cancelled download; our placeholder goes here.
    void removePlaceholder()
    {
        if (placeholder.empty())
            return;
        DeleteFileW(placeholder.c_str());
        placeholder.clear();
    }
};

Downloads::Downloads(std::filesystem::path folder, std::function<void(const DownloadStatus&)> report,
                     DownloadGate gate)
    : folder_(std::move(folder)), report_(std::move(report)), gate_(std::move(gate))
{
}

Downloads::~Downloads()
{
    forgets_.cancelAll();
    if (auto withdraw = std::exchange(burst_.question, nullptr))
        withdraw();
    for (Held& held : std::exchange(burst_.held, {})) {
        held.args->put_Cancel(TRUE);
        held.deferral->Complete();
    }
    for (auto& [id, entry] : downloads_) {
        // Silenced first: the cancellation is our own doing, and nobody listens any more.
        entry->stopWatching();
        if (!entry->ended)
            entry->operation->Cancel();
        entry->removePlaceholder();
    }
}

std::size_t Downloads::running() const
{
    std::size_t count = 0;
    for (const auto& [id, entry] : downloads_)
        count += entry->ended ? 0 : 1;
    return count;
}

void Downloads::browserGone()
{
    if (auto withdraw = std::exchange(burst_.question, nullptr))
        withdraw();
    for (Held& held : std::exchange(burst_.held, {})) {
        held.args->put_Cancel(TRUE);
        held.deferral->Complete();
    }
    // Safe to walk while reporting: an ended entry leaves the map on a later loop turn.
    for (auto& [id, entry] : downloads_)
        if (!entry->ended)
            fail(*entry, "the browser stopped");
}

void Downloads::start(ICoreWebView2DownloadStartingEventArgs* args)
{
    if (!args)
        return;
    std::string address;
    {
        ComRef<ICoreWebView2DownloadOperation> operation;
        args->get_DownloadOperation(operation.out());
        LPWSTR uri = nullptr;
        if (operation && SUCCEEDED(operation->get_Uri(&uri)))
            address = platform::toUtf8(takeString(uri));
    }
    const std::optional<std::uint64_t> action = gate_.permit ? gate_.permit(address) : std::nullopt;
    if (!action) {
        // Nothing was shown of it, and nothing is.
        args->put_Cancel(TRUE);
        return;
    }
    if (burst_.downloads == 0 || burst_.action != *action) {
        burst_.action = *action;
        burst_.downloads = 0;
        burst_.allowed.reset();
    }
    if (++burst_.downloads == 1 || burst_.allowed == true) {
        begin(args);
        return;
    }
    ComRef<ICoreWebView2Deferral> deferral;
    if (burst_.allowed == false || FAILED(args->GetDeferral(deferral.out())) || !deferral) {
        args->put_Cancel(TRUE);
        return;
    }
    // The engine waits for the answer.
    burst_.held.push_back({ComRef<ICoreWebView2DownloadStartingEventArgs>::share(args), std::move(deferral)});
    askAboutBurst();
}

void Downloads::askAboutBurst()
{
    if (burst_.question)
        return;  // the question already open covers this one too
    if (!gate_.ask) {
        onBurstAnswered(false);
        return;
    }
    // Open from now on; a question that could not be shown is answered before ask() returns.
    burst_.question = [] {};
    Withdraw withdraw = gate_.ask({.title = "Download several files?",
                                   .text = "The page wants to download several files, one after the other.",
                                   .refuse = "Don't download",
                                   .confirm = "Download all"},
                                  [this](bool confirmed) {
                                      burst_.question = nullptr;
                                      onBurstAnswered(confirmed);
                                  });
    if (burst_.question)
        burst_.question = std::move(withdraw);
}

void Downloads::onBurstAnswered(bool allowed)
{
    burst_.allowed = allowed;
    for (Held& held : std::exchange(burst_.held, {})) {
        if (allowed)
            begin(held.args.get());
        else
            held.args->put_Cancel(TRUE);
        held.deferral->Complete();
    }
}

void Downloads::begin(ICoreWebView2DownloadStartingEventArgs* args)
{
    auto entry = std::make_unique<Download>();
    entry->id = nextId_++;
    args->get_DownloadOperation(entry->operation.out());
    if (!entry->operation) {
        args->put_Cancel(TRUE);
        return;
    }
    // The engine suggests a whole path in its own Downloads folder; only the name is taken.
    LPWSTR suggested = nullptr;
    args->get_ResultFilePath(&suggested);
    const std::wstring suggestedPath = takeString(suggested);
    entry->name = safeDownloadName(platform::toUtf8(std::filesystem::path(suggestedPath).filename().wstring()));
    // The window says what became of the file; the engine's own flyout would show the placeholder.
    args->put_Handled(TRUE);

    Download& e = *entry;
    downloads_.emplace(e.id, std::move(entry));
    e.folder = folder_.empty() ? userDownloadFolder() : folder_;
    // A missing Downloads folder is made, as Explorer would.
    std::error_code made;
    std::filesystem::create_directories(e.folder, made);
    DWORD error = 0;
    if (!made)
        e.placeholder = makePlaceholder(e.folder, error);
    if (e.placeholder.empty()) {
        args->put_Cancel(TRUE);
        fail(e, "the file cannot be written in " + platform::toUtf8(e.folder.wstring()) + ": " +
                    (made ? made.message() : systemMessage(error)));
        return;
    }
    args->put_ResultFilePath(e.placeholder.c_str());

    const std::uint64_t id = e.id;
    auto* state = StateChanged::make([this, id](ICoreWebView2DownloadOperation*, IUnknown*) {
        onStateChanged(id);
        return S_OK;
    });
    const HRESULT followed = e.operation->add_StateChanged(state, &e.stateToken);
    state->Release();
    if (FAILED(followed)) {
        // Its end would never be told: it would show as running for good, and the file would stay
        // under the placeholder's name.
        args->put_Cancel(TRUE);
        fail(e, "the browser could not start it");
        return;
    }
    auto* bytes = BytesReceivedChanged::make([this, id](ICoreWebView2DownloadOperation*, IUnknown*) {
        onBytesReceived(id);
        return S_OK;
    });
    e.operation->add_BytesReceivedChanged(bytes, &e.bytesToken);
    bytes->Release();
    e.watching = true;

    report_(DownloadStatus::running(e.id, e.name, 0.0));
}

void Downloads::cancel(std::uint64_t id)
{
    auto it = downloads_.find(id);
    if (it == downloads_.end() || it->second->ended)
        return;
    // Reported once the engine says it has stopped (onStateChanged).
    it->second->cancelled = true;
    it->second->operation->Cancel();
}

void Downloads::onBytesReceived(std::uint64_t id)
{
    auto it = downloads_.find(id);
    if (it == downloads_.end() || it->second->ended)
        return;
    Download& entry = *it->second;
    INT64 total = 0, received = 0;
    entry.operation->get_TotalBytesToReceive(&total);
    entry.operation->get_BytesReceived(&received);
    const double progress = total > 0 ? std::min(1.0, static_cast<double>(received) / static_cast<double>(total)) : -1.0;
    if (isNewPercent(entry.reportedPercent, progress))
        report_(DownloadStatus::running(entry.id, entry.name, progress));
}

void Downloads::onStateChanged(std::uint64_t id)
{
    auto it = downloads_.find(id);
    if (it == downloads_.end() || it->second->ended)
        return;
    Download& entry = *it->second;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    entry.operation->get_State(&state);
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
        finish(entry);
        return;
    }
    if (state != COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED)
        return;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    entry.operation->get_InterruptReason(&reason);
    // A pause is no end (nothing here pauses, but the engine may).
    if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED)
        return;
    if (entry.cancelled || reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED) {
        entry.removePlaceholder();
        end(entry, DownloadStatus::cancelled(entry.id, entry.name));
        return;
    }
    // An interrupted download could be resumed later, but nothing here would resume it: it is
    // reported failed, and the engine drops what it kept of it (after the report, so that the
    // cancellation's own event finds it ended).
    fail(entry, reasonFor(reason));
    entry.operation->Cancel();
}

void Downloads::finish(Download& entry)
{
    // Where the engine put the complete file: our placeholder's path, unless it chose another.
    LPWSTR written = nullptr;
    entry.operation->get_ResultFilePath(&written);
    const std::filesystem::path file = takeString(written);
    if (file.empty()) {
        fail(entry, "the download ended without a file");
        return;
    }
    try {
        const std::filesystem::path saved = saveWithoutReplacing(file, entry.folder, entry.name);
        if (file != entry.placeholder)
            entry.removePlaceholder();
        entry.placeholder.clear();
        end(entry, DownloadStatus::saved(entry.id, platform::toUtf8(saved.filename().wstring()), saved));
    } catch (const std::system_error& error) {
        // The complete file stays where the engine wrote it: never lose what was downloaded.
        if (file != entry.placeholder)
            entry.removePlaceholder();
        entry.placeholder.clear();
        fail(entry, "the file could not be saved: " + error.code().message() + " (it is in " +
                        platform::toUtf8(file.wstring()) + ")");
    }
}

void Downloads::fail(Download& entry, const std::string& reason)
{
    entry.removePlaceholder();
    end(entry, DownloadStatus::failed(entry.id, entry.name, reason));
}

void Downloads::end(Download& entry, DownloadStatus status)
{
    if (std::exchange(entry.ended, true))
        return;
    const std::uint64_t id = entry.id;
    forgets_.post([this, id] {
        auto it = downloads_.find(id);
        if (it == downloads_.end())
            return;
        it->second->stopWatching();
        downloads_.erase(it);
    });
    report_(status);
}

}  // namespace tavimor::browser::webview2
