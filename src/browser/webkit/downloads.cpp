#include "browser/webkit/downloads.h"

#include "browser/download_names.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cmath>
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
    int reportedPercent = -1;

    DownloadStatus status(DownloadStatus::State state) const
    {
        DownloadStatus s;
        s.id = id;
        s.state = state;
        s.name = name;
        return s;
    }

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
                                   std::function<void(const DownloadStatus&)> report)
    : folder_(std::move(folder)), report_(std::move(report))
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
}

bool SessionDownloads::onDecideDestination(Download& entry, const char* suggested)
{
    entry.name = safeDownloadName(suggested ? suggested : "");
    entry.folder = folder_.empty() ? userDownloadFolder() : folder_;
    // A missing Downloads folder is made, as the file manager would (the program's mask keeps it
    // to the user).
    if (g_mkdir_with_parents(entry.folder.c_str(), 0777) != 0) {
        fail(entry, "the folder " + entry.folder.string() + " cannot be made: " + g_strerror(errno));
        webkit_download_cancel(entry.download.get());
        return TRUE;
    }
    // A hidden, private placeholder reserves the temporary name; the engine writes over it. The
    // final name is only chosen once the file is complete, so a name taken meanwhile is never lost.
    std::string pattern = (entry.folder / ".tavimor-download-XXXXXX.part").string();
    const int fd = g_mkstemp_full(pattern.data(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail(entry, "the file cannot be written in " + entry.folder.string() + ": " + g_strerror(errno));
        webkit_download_cancel(entry.download.get());
        return TRUE;
    }
    close(fd);
    entry.temporary = pattern;
    webkit_download_set_allow_overwrite(entry.download.get(), TRUE);
    webkit_download_set_destination(entry.download.get(), entry.temporary.c_str());
    DownloadStatus status = entry.status(DownloadStatus::State::running);
    status.progress = 0.0;
    report_(status);
    return TRUE;
}

void SessionDownloads::onReceivedData(Download& entry)
{
    if (entry.ended)
        return;
    WebKitURIResponse* response = webkit_download_get_response(entry.download.get());
    const bool sizeKnown = response && webkit_uri_response_get_content_length(response) > 0;
    const double progress = sizeKnown ? webkit_download_get_estimated_progress(entry.download.get()) : -1.0;
    // One report per percent: the engine reports every chunk it receives.
    const int percent = sizeKnown ? static_cast<int>(std::floor(progress * 100)) : -1;
    if (percent == entry.reportedPercent)
        return;
    entry.reportedPercent = percent;
    DownloadStatus status = entry.status(DownloadStatus::State::running);
    status.progress = progress;
    report_(status);
}

void SessionDownloads::onFailed(Download& entry, const GError* error)
{
    // "finished" follows; the entry goes then.
    fail(entry, reasonFor(error));
}

void SessionDownloads::fail(Download& entry, const std::string& reason)
{
    entry.removeTemporary();
    if (entry.ended)
        return;
    entry.ended = true;
    DownloadStatus status = entry.status(DownloadStatus::State::failed);
    status.reason = reason;
    report_(status);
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
                DownloadStatus status = entry.status(DownloadStatus::State::saved);
                status.name = saved.filename().string();
                status.file = saved;
                status.progress = 1.0;
                report_(status);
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
