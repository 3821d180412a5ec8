// The loopback HTTPS server, driven by a libsoup client that trusts exactly its certificate.

#include "devserver/https_server.h"
#include "support/loop.h"
#include "toolkit/gobject_ref.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <fstream>
#include <optional>

using devserver::HttpsServer;
using devserver::Reply;
using devserver::Request;
using devserver::Response;
using tavimor::testing::runLoopUntil;
using tavimor::tk::GRef;

namespace {

// Shared by the caller and the async callback; the callback sets done last, so a loop waiting on
// done sees the other fields filled.
struct ClientResult {
    bool done = false;
    unsigned status = 0;
    std::string body;
    std::string contentType;
    std::string error;
};

// One request from a client that accepts the server's own certificate and nothing else.
class Client {
public:
    Client()
        : session_(GRef<SoupSession>::adopt(soup_session_new())),
          trusted_(GRef<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(TAVIMOR_TEST_CERT, nullptr)))
    {
    }

    // Returns at once. The result fills in only while the GLib main loop runs, so the caller has
    // to drive it (runLoopUntil). On failure status stays 0 and error holds text.
    std::shared_ptr<ClientResult> send(const std::string& method, const std::string& url, const std::string& body = {},
                                       GCancellable* cancellable = nullptr)
    {
        auto result = std::make_shared<ClientResult>();
        SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
        // An unparsable URL is marked done with an error at once, so a loop waiting on done does
        // not spin until its timeout.
        if (!message) {
            result->done = true;
            result->error = "bad url";
            return result;
        }
        // Returning true accepts a certificate the system's check rejected; comparing it with the
        // loaded test certificate keeps every other certificate refused.
        g_signal_connect(message, "accept-certificate",
                         G_CALLBACK(+[](SoupMessage*, GTlsCertificate* peer, GTlsCertificateFlags, gpointer trusted) {
                             return g_tls_certificate_is_same(peer, static_cast<GTlsCertificate*>(trusted));
                         }),
                         trusted_.get());
        if (!body.empty()) {
            // g_bytes_new copies the bytes, so the request body does not depend on `body`
            // outliving this call.
            GBytes* bytes = g_bytes_new(body.data(), body.size());
            soup_message_set_request_body_from_bytes(message, "text/plain", bytes);
            g_bytes_unref(bytes);
        }
        // Heap-allocated so it can carry the shared result and the message into the C callback,
        // which takes ownership of it.
        auto* context = new std::pair<std::shared_ptr<ClientResult>, SoupMessage*>(result, message);
        soup_session_send_and_read_async(
            session_.get(), message, G_PRIORITY_DEFAULT, cancellable,
            [](GObject* session, GAsyncResult* async, gpointer data) {
                // The unique_ptr frees the context when the callback returns, on success and on
                // failure alike.
                std::unique_ptr<std::pair<std::shared_ptr<ClientResult>, SoupMessage*>> context(
                    static_cast<std::pair<std::shared_ptr<ClientResult>, SoupMessage*>*>(data));
                auto& [result, message] = *context;
                GError* error = nullptr;
                GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(session), async, &error);
                if (bytes) {
                    gsize size = 0;
                    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                    // g_bytes_get_data may give null for an empty body; the guard assigns an empty
                    // string instead.
                    result->body.assign(data ? data : "", size);
                    g_bytes_unref(bytes);
                    result->status = soup_message_get_status(message);
                    if (const char* type = soup_message_headers_get_one(soup_message_get_response_headers(message),
                                                                        "Content-Type"))
                        result->contentType = type;
                } else {
                    // "failed" stands in when no GError came, so an error text is never empty on
                    // failure.
                    result->error = error ? error->message : "failed";
                    g_clear_error(&error);
                }
                // Drops the reference from soup_message_new; the message is not touched after
                // this.
                g_object_unref(message);
                result->done = true;
            },
            context);
        return result;
    }

    // Blocks by running the main loop. On a timeout the EXPECT records a failure naming the URL,
    // and the result is still returned, possibly unfilled.
    ClientResult get(const std::string& url)
    {
        auto result = send("GET", url);
        EXPECT_TRUE(runLoopUntil([&] { return result->done; })) << url;
        return *result;
    }

private:
    GRef<SoupSession> session_;
    GRef<GTlsCertificate> trusted_;
};

// Each test gets a fresh server and client; the server listens only once the test calls start().
class HttpsServerTest : public ::testing::Test {
protected:
    HttpsServer server{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    Client client;
};

TEST_F(HttpsServerTest, ListensOnAFreeLoopbackPortAndAnswersRoutes)
{
    ASSERT_NE(server.start(0), 0);
    std::optional<Request> seen;
    // Added after start(): routes are looked up per request.
    server.route("/echo", [&](const Request& request) {
        seen = request;
        Response response = Response::text("got " + request.body);
        response.status = 201;
        response.headers.emplace_back("X-Test", "yes");
        return response;
    });

    // The %20 in the query must come back decoded in request.query ("allow now").
    auto result = client.send("POST", server.url("/echo?kind=camera&answer=allow%20now"), "payload");
    ASSERT_TRUE(runLoopUntil([&] { return result->done; }));
    EXPECT_EQ(result->error, "");
    EXPECT_EQ(result->status, 201u);
    EXPECT_EQ(result->body, "got payload");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->path, "/echo");
    EXPECT_EQ(seen->query.at("answer"), "allow now");

    // An unrouted path gets 404 yet is still recorded, which makes two requests in all.
    EXPECT_EQ(client.get(server.url("/nowhere")).status, 404u);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/nowhere");
    EXPECT_EQ(server.lastQuery("/echo").at("kind"), "camera");
}

TEST_F(HttpsServerTest, SecondServerCannotTakeABoundPort)
{
    // The first server holds this port, so binding it again must throw.
    auto port = server.start(0);
    HttpsServer other(TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY);
    EXPECT_THROW(other.start(port), devserver::ServerError);
}

TEST_F(HttpsServerTest, ServesFilesOnlyFromItsFolder)
{
    // The process id in the name keeps concurrent test runs from sharing a folder.
    auto base = std::filesystem::temp_directory_path() / ("devserver-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base / "site" / "sub");
    std::ofstream(base / "site" / "index.html") << "<p>home</p>";
    std::ofstream(base / "site" / "sub" / "app.js") << "let x = 1;";
    // secret.txt sits outside the served folder; link.txt inside points to it through a symlink.
    std::ofstream(base / "secret.txt") << "secret";
    std::filesystem::create_symlink(base / "secret.txt", base / "site" / "link.txt");

    server.serveDirectory("/", base / "site");
    server.start(0);

    auto home = client.get(server.url("/"));
    EXPECT_EQ(home.status, 200u);
    EXPECT_EQ(home.body, "<p>home</p>");
    auto script = client.get(server.url("/sub/app.js"));
    EXPECT_EQ(script.body, "let x = 1;");
    EXPECT_EQ(script.contentType, "text/javascript; charset=utf-8");

    // Encoded dots, encoded slash and backslash, a NUL byte and the symlink: none may answer 200
    // or leak the secret's text.
    for (const char* escape : {"/%2e%2e/secret.txt", "/sub/%2E%2E/%2e%2e/secret.txt", "/link.txt",
                               "/..%2fsecret.txt", "/%00", "/sub/..%5c..%5csecret.txt"}) {
        auto result = client.get(server.url(escape));
        EXPECT_NE(result.status, 200u) << escape;
        EXPECT_EQ(result.body.find("secret"), std::string::npos) << escape;
    }
    std::filesystem::remove_all(base);
}

TEST_F(HttpsServerTest, HeldReplyKeepsTheRequestOpenUntilSent)
{
    std::shared_ptr<Reply> held;
    // Keeping the reply holds the request open until send() is called on it.
    server.routeDeferred("/slow", [&](const Request&, std::shared_ptr<Reply> reply) { held = std::move(reply); });
    server.start(0);

    server.route("/ping", [](const Request&) { return Response::text("pong"); });
    auto result = client.send("GET", server.url("/slow"));
    // Waits until the handler has run and handed over its reply.
    ASSERT_TRUE(runLoopUntil([&] { return held != nullptr; }));
    // A later request is answered while the held one still waits.
    EXPECT_EQ(client.get(server.url("/ping")).body, "pong");
    // The held request is still unanswered after the /ping exchange.
    EXPECT_FALSE(result->done);
    held->send(Response::text("finally"));
    ASSERT_TRUE(runLoopUntil([&] { return result->done; }));
    EXPECT_EQ(result->body, "finally");
    EXPECT_TRUE(held->isSent());
}

TEST_F(HttpsServerTest, StoppingAbandonsHeldReplies)
{
    std::shared_ptr<Reply> held;
    server.routeDeferred("/slow", [&](const Request&, std::shared_ptr<Reply> reply) { held = std::move(reply); });
    server.start(0);

    auto result = client.send("GET", server.url("/slow"));
    ASSERT_TRUE(runLoopUntil([&] { return held != nullptr; }));
    // Stopping closes the held connection and marks its reply abandoned.
    server.stop();
    EXPECT_TRUE(held->isAbandoned());
    // Sending on an abandoned reply does nothing, so isSent() stays false.
    held->send(Response::text("too late"));  // harmless
    EXPECT_FALSE(held->isSent());
    // The client sees its connection closed, which ends the request with an error.
    EXPECT_TRUE(runLoopUntil([&] { return result->done; }));
    EXPECT_NE(result->error, "");
}

}  // namespace
