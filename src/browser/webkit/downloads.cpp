#include "browser/webkit/downloads.h"

#include "browser/download_names.h"
#include "toolkit/dialog_shell.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <system_error>

namespace tavimor::browser::webkit {

struct SessionDownloads::Download {
    SessionDownloads* owner = nullptr;
    std::uint64_t id = 0;
    tk::GRef<WebKitDownload> download;
    std::vector<tk::ScopedSignal> signals;
    std::filesystem::path folder;
    std::filesystem::path temporary;  // ours from decide-destination until it gets its name or is removed
    std::string name;
    bool ended = false;               // reported saved or failed: nothing more is reported
    bool held = false;                // waits for the user's answer about its burst
    bool waitsForDestination = false; // the engine asked for its destination while it was held
    bool cancelled = false;           // the user cancelled it
    // The first report (progress 0) counts as one of an unknown size: a download of unknown size
    // shows no more progress than that.
    int reportedPercent = -1;

    void removeTemporary()
    {
        if (temporary.empty())
            return;
        // The engine writes next to the destination and moves its file there at the end; both go.
        g_unlink(temporary.c_str());
        g_unlink((temporary.string() + ".wkdownload").c_str());
        temporary.clear();
    }
};

namespace {

std::string reasonFor(const GError* error)
{
    if (!error)
        return "the download failed";
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        return "the download was cancelled";
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
        return "the file could not be written: " + std::string(error->message);
    return error->message && *error->message ? error->message : "the download failed";
}

}  // namespace

SessionDownloads::SessionDownloads(WebKitNetworkSession* session, std::filesystem::path folder,
                                   std::function<void(const DownloadStatus&)> report, Permit permit,
                                   std::function<GtkWindow*()> window)
    : folder_(std::move(folder)), report_(std::move(report)), permit_(std::move(permit)), window_(std::move(window))
{
    started_ = tk::ScopedSignal(
        session, g_signal_connect(session, "download-started",
                                  G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
                                      static_cast<SessionDownloads*>(self)->onStarted(download);
                                  }),
                                  this));
}

SessionDownloads::~SessionDownloads()
{
    started_.disconnect();
    if (burst_.question)
        burst_.question->withdraw();
    for (auto& [id, entry] : downloads_) {
        // Silenced first: the cancellation is this object's own doing, and nobody listens any more.
        entry->signals.clear();
        if (!entry->ended)
            webkit_download_cancel(entry->download.get());
        entry->removeTemporary();
    }
}

void SessionDownloads::onStarted(WebKitDownload* download)
{
    auto entry = std::make_unique<Download>();
    entry->owner = this;
    entry->id = nextId_++;
    entry->download = tk::GRef<WebKitDownload>::retain(download);
    entry->name = "download";
    Download* e = entry.get();
    auto connect = [e](const char* signal, GCallback callback) {
        e->signals.emplace_back(e->download.get(), g_signal_connect(e->download.get(), signal, callback, e));
    };
    connect("decide-destination", G_CALLBACK(+[](WebKitDownload*, const char* suggested, gpointer data) -> gboolean {
                auto* entry = static_cast<Download*>(data);
                return entry->owner->onDecideDestination(*entry, suggested);
            }));
    connect("received-data", G_CALLBACK(+[](WebKitDownload*, guint64, gpointer data) {
                auto* entry = static_cast<Download*>(data);
                entry->owner->onReceivedData(*entry);
            }));
    connect("failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                auto* entry = static_cast<Download*>(data);
                entry->owner->onFailed(*entry, error);
            }));
    connect("finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                auto* entry = static_cast<Download*>(data);
                entry->owner->onFinished(*entry);
            }));
    downloads_.emplace(entry->id, std::move(entry));

    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    const std::optional<std::uint64_t> action = permit_ ? permit_(uri ? uri : "", referrer ? referrer : "") : std::nullopt;
    if (!action) {
        g_debug("a download no user action let was stopped");
        drop(*e);
        return;
    }
    if (burst_.downloads == 0 || burst_.action != *action) {
        burst_.action = *action;
        burst_.downloads = 0;
        burst_.allowed.reset();
    }
    if (++burst_.downloads == 1 || burst_.allowed == true)
        return;
    if (burst_.allowed == false) {
        drop(*e);
        return;
    }
    e->held = true;
    askAboutBurst();
}

void SessionDownloads::askAboutBurst()
{
    if (burst_.question)
        return;  // the question already open covers this one too
    GtkWindow* parent = window_ ? window_() : nullptr;
    if (!parent) {
        onBurstAnswered(false);
        return;
    }
    burst_.question = &tk::DialogShell::ask(
        *Glib::wrap(parent),
        {.title = "Download several files?",
         .text = "The page wants to download several files, one after the other.",
         .buttons = {{"Don't download"}, {"Download all", tk::DialogButton::Style::suggested}},
         .defaultButton = 0},
        [this](std::optional<std::size_t> pressed) {
            burst_.question = nullptr;
            onBurstAnswered(pressed == 1);
        });
}

void SessionDownloads::onBurstAnswered(bool allowed)
{
    burst_.allowed = allowed;
    std::vector<Download*> held;
    for (auto& [id, entry] : downloads_)
        if (entry->held)
            held.push_back(entry.get());
    for (Download* entry : held) {
        entry->held = false;
        if (!allowed)
            drop(*entry);
        else if (std::exchange(entry->waitsForDestination, false))
            chooseDestination(*entry);
    }
}

void SessionDownloads::drop(Download& entry)
{
    // Silenced: nothing was shown of it, and nothing is.
    entry.held = false;
    entry.ended = true;
    webkit_download_cancel(entry.download.get());
}

void SessionDownloads::cancel(std::uint64_t id)
{
    auto it = downloads_.find(id);
    if (it == downloads_.end() || it->second->ended)
        return;
    // Reported once the engine has stopped writing and the placeholder is gone (onFailed).
    it->second->cancelled = true;
    webkit_download_cancel(it->second->download.get());
}

bool SessionDownloads::onDecideDestination(Download& entry, const char* suggested)
{
    entry.name = safeDownloadName(suggested ? suggested : "");
    if (entry.held) {
        // The engine waits for the destination until the user has answered.
        entry.waitsForDestination = true;
        return TRUE;
    }
    chooseDestination(entry);
    return TRUE;
}

void SessionDownloads::chooseDestination(Download& entry)
{
    if (entry.ended)
        return;
    entry.folder = folder_.empty() ? userDownloadFolder() : folder_;
    // A missing Downloads folder is made, as the file manager would (the program's mask keeps it
    // to the user).
    if (g_mkdir_with_parents(entry.folder.c_str(), 0777) != 0) {
        fail(entry, "the folder " + entry.folder.string() + " cannot be made: " + g_strerror(errno));
        webkit_download_cancel(entry.download.get());
        return;
    }
    // A hidden, private placeholder reserves the temporary name; the engine writes over it. The
    // final name is only chosen once the file is complete, so a name taken meanwhile is never lost.
    std::string pattern = (entry.folder / ".tavimor-download-XXXXXX.part").string();
    const int fd = g_mkstemp_full(pattern.data(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail(entry, "the file cannot be written in " + entry.folder.string() + ": " + g_strerror(errno));
        webkit_download_cancel(entry.download.get());
        return;
    }
    close(fd);
    entry.temporary = pattern;
    webkit_download_set_allow_overwrite(entry.download.get(), TRUE);
    webkit_download_set_destination(entry.download.get(), entry.temporary.c_str());
    report_(DownloadStatus::running(entry.id, entry.name, 0.0));
}

void SessionDownloads::onReceivedData(Download& entry)
{
    if (entry.ended)
        return;
    WebKitURIResponse* response = webkit_download_get_response(entry.download.get());
    const bool sizeKnown = response && webkit_uri_response_get_content_length(response) > 0;
    const double progress = sizeKnown ? webkit_download_get_estimated_progress(entry.download.get()) : -1.0;
    if (isNewPercent(entry.reportedPercent, progress))
        report_(DownloadStatus::running(entry.id, entry.name, progress));
}

void SessionDownloads::onFailed(Download& entry, const GError* error)
{
    // "finished" follows; the entry goes then.
    if (!entry.cancelled) {
        fail(entry, reasonFor(error));
        return;
    }
    entry.removeTemporary();
    if (std::exchange(entry.ended, true))
        return;
    report_(DownloadStatus::cancelled(entry.id, entry.name));
}

void SessionDownloads::fail(Download& entry, const std::string& reason)
{
    entry.removeTemporary();
    if (entry.ended)
        return;
    entry.ended = true;
    report_(DownloadStatus::failed(entry.id, entry.name, reason));
}

void SessionDownloads::onFinished(Download& entry)
{
    if (!entry.ended) {
        if (entry.temporary.empty()) {
            fail(entry, "the download ended before it had a file");
        } else {
            // Saved files are the user's alone, as everything else the program writes: a report
            // or a letter holds patient data, and the Downloads folder is often open to others.
            // (The engine writes the file with the process's mask; this does not depend on it.)
            g_chmod(entry.temporary.c_str(), 0600);
            try {
                const auto saved = saveWithoutReplacing(entry.temporary, entry.folder, entry.name);
                entry.temporary.clear();
                entry.ended = true;
                report_(DownloadStatus::saved(entry.id, saved.filename().string(), saved));
            } catch (const std::system_error& error) {
                fail(entry, std::string("the file could not be saved: ") + error.code().message());
            }
        }
    }
    forget(entry.id);
}

void SessionDownloads::forget(std::uint64_t id)
{
    forgets_.post([this, id] { downloads_.erase(id); });
}

}  // namespace tavimor::browser::webkit
