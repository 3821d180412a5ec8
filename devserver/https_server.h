#pragma once
// A small HTTPS server on loopback that runs in the caller's GLib main loop. It serves the pages
// that the program and its tests load: handlers by path, a folder of static files, answers that
// are held back until released (a page that keeps loading as long as a test wants), and a record
// of every request so that a test can wait for the one that proves its point.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Request {
    std::string method;
    std::string path;                          // decoded path, without the query
    std::string rawQuery;                      // as sent, without the '?'
    std::map<std::string, std::string> query;  // decoded form fields of the query
    std::string body;
};

struct Response {
    unsigned status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set: the headers announce the whole body, but only this many bytes of it are sent
    // before the server drops the connection (a transfer cut off midway).
    std::optional<std::size_t> cutAfter;
    // With cutAfter: the connection stays open instead, and the rest never comes (a stalled transfer).
    bool stallAfterCut = false;

    static Response html(std::string body) { return Response{200, "text/html; charset=utf-8", std::move(body), {}, {}}; }
    static Response text(std::string body) { return Response{200, "text/plain; charset=utf-8", std::move(body), {}, {}}; }
    static Response withStatus(unsigned code) { return Response{code, "text/plain; charset=utf-8", {}, {}, {}}; }
};

// The answer to one request, which may be given later than the handler's return. Sending twice,
// or after the client went away or the server stopped, does nothing.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void send(Response response) = 0;
    virtual bool isSent() const = 0;
    // The server stopped (or the exchange ended) before an answer was sent. A held request does
    // not notice its client leaving: libsoup reads nothing from a paused connection.
    virtual bool isAbandoned() const = 0;
};

// Answers at once.
using Handler = std::function<Response(const Request&)>;
// Answers through `reply`, now or whenever the caller likes; the request is held until then.
using DeferredHandler = std::function<void(const Request&, std::shared_ptr<Reply> reply)>;

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string rawQuery;
    std::map<std::string, std::string> query;
    // The subject of the certificate the client identified itself with ("CN=..."); empty for none.
    std::string clientCertificate;
    // Request headers as received, in order.
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the header `name` (case-insensitive); empty when it was not sent. Repeated
    // headers are joined with ", ", as HTTP allows.
    std::string header(const std::string& name) const;
};

class HttpsServer {
public:
    // The certificate and key are PEM files. Nothing listens until start().
    HttpsServer(const std::filesystem::path& certificatePem, const std::filesystem::path& keyPem);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Asks every client for a certificate and ends the handshake of one that sends none, as a
    // service behind TLS client authentication does. Any certificate is taken; the test checks
    // which one came. Call before start().
    void requireClientCertificate();

    // Listens on 127.0.0.1:`port` (0: any free port) and returns the bound port. Throws ServerError.
    std::uint16_t start(std::uint16_t port = 0);
    // Closes the listener and every connection; held replies are abandoned.
    void stop();

    std::uint16_t port() const;
    // "https://localhost:<port>" + path; the certificate names both localhost and 127.0.0.1.
    std::string url(const std::string& path = "/", const std::string& host = "localhost") const;

    // Exact path match; a later route for the same path replaces the earlier one.
    void route(const std::string& path, Handler handler);
    void routeDeferred(const std::string& path, DeferredHandler handler);
    // Files below `folder` under the URL prefix `urlPrefix` ("/" or "/static/"); a folder
    // answers with its index.html. Nothing outside `folder` is ever served.
    void serveDirectory(const std::string& urlPrefix, const std::filesystem::path& folder);

    // Every request received, in order, whether or not anything answered it.
    const std::vector<RecordedRequest>& requests() const;
    std::size_t requestCount(const std::string& path) const;
    bool received(const std::string& path) const { return requestCount(path) > 0; }
    // The query fields of the latest request for `path` (empty when there was none).
    std::map<std::string, std::string> lastQuery(const std::string& path) const;
    // Called from the main loop for each request as it arrives, before it is answered.
    void onRequest(std::function<void(const RecordedRequest&)> callback);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace devserver
