#include "https_server.h"

#include "toolkit/gobject_ref.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

namespace devserver {

using tavimor::tk::GRef;
using tavimor::tk::ScopedSignal;

namespace {

// Frees the GError on every exit, including the throws after a failed call; message() builds its
// string before the throw unwinds the holder.
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    std::string message() const { return error ? error->message : "unknown error"; }
};

// no-store is set first and the response's own headers replace it afterwards, so a route can still
// send its own Cache-Control, as the bench assets do with max-age=3600.
void applyResponse(SoupServerMessage* message, const Response& response)
{
    soup_server_message_set_status(message, response.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    // Every page here is made for one test run: never let the engine answer from its cache.
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    for (const auto& [name, value] : response.headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (response.cutAfter) {
        // The whole length is announced, part of the body written, and the body never completed:
        // once that part is out, the connection goes.
        soup_message_headers_replace(headers, "Content-Type", response.contentType.c_str());
        // Content-Length is the full size while only cutAfter bytes are appended. A 1000-byte body
        // with cutAfter 200 announces 1000 and writes 200; std::min keeps a cutAfter past the end
        // from reading beyond the body.
        soup_message_headers_set_content_length(headers, static_cast<goffset>(response.body.size()));
        soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                                 response.body.data(), std::min(*response.cutAfter, response.body.size()));
        // Returns without the shutdown handler, so the connection is left open with the body
        // unfinished.
        if (response.stallAfterCut)
            return;
        // The handler disconnects itself on its first run, so the socket is shut down in both
        // directions once. The leading + turns the captureless lambda into a function pointer for
        // G_CALLBACK.
        g_signal_connect(message, "wrote-body-data", G_CALLBACK(+[](SoupServerMessage* written, guint, gpointer) {
                             g_signal_handlers_disconnect_matched(written, G_SIGNAL_MATCH_ID,
                                                                  g_signal_lookup("wrote-body-data", SOUP_TYPE_SERVER_MESSAGE),
                                                                  0, nullptr, nullptr, nullptr);
                             if (GSocket* socket = soup_server_message_get_socket(written))
                                 g_socket_shutdown(socket, TRUE, TRUE, nullptr);
                         }),
                         nullptr);
        return;
    }
    // SOUP_MEMORY_COPY makes libsoup copy the body, because response is gone before libsoup writes
    // it.
    soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY,
                                     response.body.data(), response.body.size());
}

// The extension is matched exactly, so case counts: "logo.PNG" gets application/octet-stream, as
// an unknown or missing extension does.
std::string contentTypeFor(const std::filesystem::path& file)
{
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"}, {".svg", "image/svg+xml"},
        {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"}, {".wasm", "application/wasm"}, {".webmanifest", "application/manifest+json"},
    };
    auto it = types.find(file.extension().string());
    return it != types.end() ? it->second : "application/octet-stream";
}

// The file that `relative` (the decoded URL path below the prefix) names inside `root`, or
// nothing when it would leave `root`: no "..", no backslashes or NULs, and after resolving
// symbolic links the file must still lie below the root.
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& root, const std::string& relative)
{
    if (relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos)
        return std::nullopt;
    std::filesystem::path result = root;
    std::stringstream segments(relative);
    std::string segment;
    while (std::getline(segments, segment, '/')) {
        // Empty segments from leading, doubled or trailing slashes are skipped along with ".", so
        // "a//b/./c" resolves to root/a/b/c.
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..")
            return std::nullopt;
        result /= segment;
    }
    std::error_code ec;
    // A directory such as "/" or "/docs" is served through its index.html. The error_code keeps a
    // missing path from throwing here, and canonical then reports it.
    if (std::filesystem::is_directory(result, ec))
        result /= "index.html";
    // canonical resolves symbolic links and fails on a missing file, which turns the missing file
    // into nullopt.
    auto canonical = std::filesystem::canonical(result, ec);
    if (ec || !std::filesystem::is_regular_file(canonical, ec))
        return std::nullopt;
    // Compares path components, not characters, so a root of /srv/site rejects /srv/site2/x: the
    // mismatch stops at "site" against "site2" before the root ends. root is canonical, as
    // serveDirectory stores it.
    auto [rootEnd, fileIt] = std::mismatch(root.begin(), root.end(), canonical.begin(), canonical.end());
    if (rootEnd != root.end())
        return std::nullopt;
    return canonical;
}

}  // namespace

// Names match case-insensitively in ASCII, and repeated headers are joined with ", ": two Accept
// lines "a" and "b" give "a, b". An absent header gives an empty string.
std::string RecordedRequest::header(const std::string& name) const
{
    std::string value;
    for (const auto& [key, text] : headers)
        if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0)
            value += (value.empty() ? "" : ", ") + text;
    return value;
}

// libsoup 3.6 (Debian 13) frees a connection whose TLS handshake is still running when the
// server disconnects its clients, and its handshake callback later uses the freed connection:
// the test that runs next aborts on "soup_server_connection_connected: assertion failed:
// (!priv->io_data)". (The engine opens such connections ahead of use, to an address a page
// links to, so a test often ends with one.) Each connection's first message holds a reference
// to it: the server keeps every first message until its request has been read, which means the
// handshake is over, and stop() hands the ones still waiting here, where they stay for the rest
// of the process (a few objects per stopped server). Remove this when libsoup keeps the
// connection alive for its handshake itself.
std::vector<GRef<SoupServerMessage>>& connectionsOutlivingTheirServer()
{
    // Allocated with new and never deleted, so its destructor never runs and the kept messages
    // hold their references until the process ends.
    static auto* kept = new std::vector<GRef<SoupServerMessage>>;
    return *kept;
}

class MessageReply;

// server is non-null exactly while listening, which start and stop both test.
struct HttpsServer::Impl {
    GRef<SoupServer> server;
    GRef<GTlsCertificate> certificate;
    std::uint16_t port = 0;
    bool requireClientCertificate = false;
    // Keyed by the exact decoded path, without the query; there is no prefix matching.
    std::map<std::string, DeferredHandler> routes;
    // Tried in registration order; the first prefix whose folder holds the file wins.
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    // Only ever appended to, across restarts.
    std::vector<RecordedRequest> requests;
    std::function<void(const RecordedRequest&)> requestCallback;
    // Weak, so a reply that only its handler keeps alive is tracked without being owned; stop
    // abandons the ones still alive.
    std::vector<std::weak_ptr<MessageReply>> outstanding;
    // First messages of connections whose request has not been read yet (see above).
    std::vector<GRef<SoupServerMessage>> notYetRead;

    void handle(SoupServerMessage* message, const char* path, GHashTable* query);
    std::optional<Response> serveFile(const std::string& path) const;
    void abandonOutstanding();
};

// Holds one request until it is answered. A message whose answer is not given by the time the
// handler returns is paused; sending unpauses it.
class MessageReply : public Reply {
public:
    // Retains the message so it outlives the handler call. finished and disconnected both lead to
    // abandon, so once the client is gone, a later send does nothing.
    explicit MessageReply(SoupServerMessage* message) : message_(GRef<SoupServerMessage>::retain(message))
    {
        // Both handlers get this as raw data; release disconnects them before the reply lets go of
        // the message.
        auto gone = +[](SoupServerMessage*, gpointer self) { static_cast<MessageReply*>(self)->abandon(); };
        finished_ = ScopedSignal(message, g_signal_connect(message, "finished", G_CALLBACK(gone), this));
        disconnected_ = ScopedSignal(message, g_signal_connect(message, "disconnected", G_CALLBACK(gone), this));
    }

    // Only the first send counts. A handler that answers at once sends before handle pauses the
    // message, so paused_ is still false and no unpause is needed.
    void send(Response response) override
    {
        if (sent_ || abandoned_)
            return;
        sent_ = true;
        applyResponse(message_.get(), response);
        if (paused_)
            soup_server_message_unpause(message_.get());
        release();
    }
    bool isSent() const override { return sent_; }
    bool isAbandoned() const override { return abandoned_; }

    // Called by handle right after the handler returns. A reply already sent is left alone;
    // otherwise libsoup holds the response back until send.
    void pauseUnlessSent()
    {
        if (sent_ || abandoned_)
            return;
        paused_ = true;
        soup_server_message_pause(message_.get());
    }

    // A reply already sent is never marked abandoned, so isAbandoned reports only requests that
    // got no answer.
    void abandon()
    {
        if (sent_)
            return;
        abandoned_ = true;
        release();
    }

private:
    void release()
    {
        finished_.disconnect();
        disconnected_.disconnect();
        message_.reset();
    }

    GRef<SoupServerMessage> message_;
    ScopedSignal finished_;
    ScopedSignal disconnected_;
    bool sent_ = false;
    bool paused_ = false;
    bool abandoned_ = false;
};

void HttpsServer::Impl::handle(SoupServerMessage* message, const char* path, GHashTable* query)
{
    // Reaching the handler means this request has been read, so its message no longer needs
    // holding.
    std::erase_if(notYetRead, [message](const auto& held) { return held.get() == message; });
    RecordedRequest record;
    record.method = soup_server_message_get_method(message);
    // libsoup hands over the path as sent; an escaped NUL or '/' has no place in a path here.
    char* decoded = g_uri_unescape_string(path ? path : "/", "/");
    // A NULL result, from an escaped NUL or "%2F", is answered 400 before anything is recorded, so
    // it never reaches requests() or the onRequest callback.
    if (!decoded) {
        applyResponse(message, Response::withStatus(SOUP_STATUS_BAD_REQUEST));
        return;
    }
    record.path = decoded;
    g_free(decoded);
    // The raw query is the URI's query as sent, still percent-encoded, while query holds libsoup's
    // decoded pairs.
    if (const char* raw = g_uri_get_query(soup_server_message_get_uri(message)))
        record.rawQuery = raw;
    if (query) {
        GHashTableIter it;
        gpointer key, value;
        g_hash_table_iter_init(&it, query);
        // Keys are unique in the map; a NULL value is stored as an empty string.
        while (g_hash_table_iter_next(&it, &key, &value))
            record.query.emplace(static_cast<const char*>(key), value ? static_cast<const char*>(value) : "");
    }
    // Set only when the client sent a certificate, which requireClientCertificate asks for;
    // otherwise clientCertificate stays empty.
    if (GTlsCertificate* peer = soup_server_message_get_tls_peer_certificate(message))
        if (gchar* subject = g_tls_certificate_get_subject_name(peer)) {
            record.clientCertificate = subject;
            g_free(subject);
        }
    SoupMessageHeadersIter headerIt;
    soup_message_headers_iter_init(&headerIt, soup_server_message_get_request_headers(message));
    const char* headerName = nullptr;
    const char* headerValue = nullptr;
    while (soup_message_headers_iter_next(&headerIt, &headerName, &headerValue))
        record.headers.emplace_back(headerName, headerValue ? headerValue : "");
    // Recorded before dispatch, so a request whose handler never answers still counts in
    // requests() and requestCount.
    requests.push_back(record);
    if (requestCallback)
        requestCallback(record);

    Request request{record.method, record.path, record.rawQuery, record.query, {}};
    if (SoupMessageBody* body = soup_server_message_get_request_body(message); body && body->length > 0)
        request.body.assign(body->data, body->length);

    if (auto route = routes.find(request.path); route != routes.end()) {
        auto reply = std::make_shared<MessageReply>(message);
        // Expired weak pointers are pruned on each routed request, so outstanding holds little
        // more than the replies still alive.
        outstanding.erase(std::remove_if(outstanding.begin(), outstanding.end(),
                                         [](const auto& weak) { return weak.expired(); }),
                          outstanding.end());
        outstanding.push_back(reply);
        auto handler = route->second;  // the handler may replace its own route
        handler(request, reply);
        reply->pauseUnlessSent();
        return;
    }
    // Only GET and HEAD fall through to files; any other method on a path with no route gets 404.
    if (request.method == "GET" || request.method == "HEAD") {
        if (auto file = serveFile(request.path)) {
            applyResponse(message, *file);
            return;
        }
    }
    applyResponse(message, Response::withStatus(SOUP_STATUS_NOT_FOUND));
}

// Each folder whose prefix starts the path is tried in turn: prefix "/" and path "/app.js" hand
// "app.js" to resolveInside. Every prefix ends in '/', so a folder mounted at "/docs" does not
// serve the bare path "/docs". The whole file is read into memory.
std::optional<Response> HttpsServer::Impl::serveFile(const std::string& path) const
{
    for (const auto& [prefix, folder] : folders) {
        if (path.compare(0, prefix.size(), prefix) != 0)
            continue;
        auto file = resolveInside(folder, path.substr(prefix.size()));
        if (!file)
            continue;
        std::ifstream in(*file, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream content;
        content << in.rdbuf();
        // Headers stay empty, so a file carries only the no-store that applyResponse adds.
        return Response{200, contentTypeFor(*file), content.str(), {}, {}};
    }
    return std::nullopt;
}

// exchange empties outstanding before any abandon runs, so the loop walks a vector that nothing
// else changes.
void HttpsServer::Impl::abandonOutstanding()
{
    for (auto& weak : std::exchange(outstanding, {}))
        if (auto reply = weak.lock())
            reply->abandon();
}

// The certificate and key are loaded once, here, so a bad pair throws from the constructor rather
// than from start.
HttpsServer::HttpsServer(const std::filesystem::path& certificatePem, const std::filesystem::path& keyPem)
    : impl_(std::make_unique<Impl>())
{
    GErrorHolder error;
    impl_->certificate = GRef<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_files(certificatePem.c_str(), keyPem.c_str(), &error.error));
    if (!impl_->certificate)
        throw ServerError("cannot read the server certificate " + certificatePem.string() + ": " + error.message());
}

HttpsServer::~HttpsServer()
{
    stop();
}

// Builds a fresh SoupServer on each call. The callbacks get the raw Impl pointer, which lives as
// long as this HttpsServer.
std::uint16_t HttpsServer::start(std::uint16_t port)
{
    if (impl_->server)
        throw ServerError("the server is already listening");
    auto server = GRef<SoupServer>::adopt(
        soup_server_new("tls-certificate", impl_->certificate.get(), "server-header", "devserver", nullptr));
    if (impl_->requireClientCertificate) {
        soup_server_set_tls_auth_mode(server.get(), G_TLS_AUTHENTICATION_REQUIRED);
        // libsoup refuses a client certificate unless someone accepts it; which one came is what
        // the tests look at, so every one is.
        g_signal_connect(server.get(), "request-started",
                         G_CALLBACK(+[](SoupServer*, SoupServerMessage* message, gpointer) {
                             g_signal_connect(message, "accept-certificate",
                                              G_CALLBACK(+[](SoupServerMessage*, GTlsCertificate*,
                                                             GTlsCertificateFlags, gpointer) { return TRUE; }),
                                              nullptr);
                         }),
                         nullptr);
    }
    // Each new message is held in notYetRead until handle or stop takes it out.
    g_signal_connect(server.get(), "request-started",
                     G_CALLBACK(+[](SoupServer*, SoupServerMessage* message, gpointer impl) {
                         static_cast<Impl*>(impl)->notYetRead.push_back(GRef<SoupServerMessage>::retain(message));
                     }),
                     impl_.get());
    // A NULL path makes this the handler for every path; routing is done inside handle.
    soup_server_add_handler(
        server.get(), nullptr,
        [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer impl) {
            static_cast<Impl*>(impl)->handle(message, path, query);
        },
        impl_.get(), nullptr);

    // Port 0 lets the system choose; the chosen port is read back from the server's URIs below.
    auto address = GRef<GSocketAddress>::adopt(g_inet_socket_address_new_from_string("127.0.0.1", port));
    GErrorHolder error;
    // After a failed listen the local server goes away with the exception and impl_->server stays
    // empty, so start can be tried again.
    if (!soup_server_listen(server.get(), address.get(), SOUP_SERVER_LISTEN_HTTPS, &error.error))
        throw ServerError("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error.message());

    GSList* uris = soup_server_get_uris(server.get());
    impl_->port = uris ? static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // Stored only once listening has succeeded, which is what lets a non-null server mean
    // listening.
    impl_->server = std::move(server);
    return impl_->port;
}

// Takes effect at the next start; a server that is already listening keeps its mode.
void HttpsServer::requireClientCertificate()
{
    impl_->requireClientCertificate = true;
}

// Outstanding replies are abandoned first, so a later send does nothing. Then the unread first
// messages move to the process-wide list, and only then are handlers removed and clients
// disconnected. Before start, or a second time, it returns at once.
void HttpsServer::stop()
{
    if (!impl_->server)
        return;
    impl_->abandonOutstanding();
    auto& kept = connectionsOutlivingTheirServer();
    for (auto& message : std::exchange(impl_->notYetRead, {}))
        kept.push_back(std::move(message));
    // Removes only the handlers whose data is impl_, which is the notYetRead one; the
    // client-certificate handler has no data.
    g_signal_handlers_disconnect_by_data(impl_->server.get(), impl_.get());
    soup_server_disconnect(impl_->server.get());
    impl_->server.reset();
    impl_->port = 0;
}

std::uint16_t HttpsServer::port() const
{
    return impl_->port;
}

// Uses the current port, so before start or after stop the address carries port 0.
std::string HttpsServer::url(const std::string& path, const std::string& host) const
{
    return "https://" + host + ":" + std::to_string(impl_->port) + path;
}

// Wraps a synchronous handler as a deferred one that sends at once, so the reply is already sent
// when handle tries to pause it. A later call for the same path replaces the earlier route.
void HttpsServer::route(const std::string& path, Handler handler)
{
    impl_->routes[path] = [handler = std::move(handler)](const Request& request, std::shared_ptr<Reply> reply) {
        reply->send(handler(request));
    };
}

void HttpsServer::routeDeferred(const std::string& path, DeferredHandler handler)
{
    impl_->routes[path] = std::move(handler);
}

// The folder is made canonical once, which resolveInside's component comparison relies on.
// "/static" and "/static/" both become "/static/", and an empty prefix becomes "/".
void HttpsServer::serveDirectory(const std::string& urlPrefix, const std::filesystem::path& folder)
{
    std::error_code ec;
    auto root = std::filesystem::canonical(folder, ec);
    if (ec || !std::filesystem::is_directory(root))
        throw ServerError("not a folder: " + folder.string());
    std::string prefix = urlPrefix.empty() || urlPrefix.back() != '/' ? urlPrefix + "/" : urlPrefix;
    impl_->folders.emplace_back(std::move(prefix), std::move(root));
}

const std::vector<RecordedRequest>& HttpsServer::requests() const
{
    return impl_->requests;
}

// Counts by exact decoded path across every start of the server, including requests that never got
// an answer.
std::size_t HttpsServer::requestCount(const std::string& path) const
{
    return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                  [&](const auto& r) { return r.path == path; }));
}

// Searches newest first, so the latest query for the path wins. A path never requested gives an
// empty map, the same as a request without a query.
std::map<std::string, std::string> HttpsServer::lastQuery(const std::string& path) const
{
    for (auto it = impl_->requests.rbegin(); it != impl_->requests.rend(); ++it)
        if (it->path == path)
            return it->query;
    return {};
}

// One callback is kept, and a later call replaces it. It runs inside handle before routing, for
// every request whose path decodes.
void HttpsServer::onRequest(std::function<void(const RecordedRequest&)> callback)
{
    impl_->requestCallback = std::move(callback);
}

}  // namespace devserver
