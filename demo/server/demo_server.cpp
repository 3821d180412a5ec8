/*
 * Turns the command line into a port, escapes text from requests before it reaches the log, and
 * wires a devserver::HttpsServer to serve the site folder, answer /report with 204 and log each
 * request. main hands parseArguments' port to serveUntilSignalled, which starts the already
 * constructed DemoServer, runs a GLib main loop until SIGINT or SIGTERM quits it, then calls stop.
 * Each request value written to the log passes through escapeForLog, so one log line stays one
 * request.
 */
#include "demo_server.h"

#include <glib-unix.h>
#include <glib.h>

#include <charconv>
#include <csignal>
#include <cstdio>

namespace demo {

// Printed to stdout on --help and to stderr after a usage error.
const char* const usage =
    "Usage: tavimor-demo-server [PORT | --port PORT]\n"
    "Serves the demo front end over HTTPS on 127.0.0.1 until SIGINT or SIGTERM. The default port\n"
    "is 8443; port 0 takes any free port, and the first line printed names the one taken.\n";

namespace {

// from_chars takes digits only, so a sign, a space or trailing text leaves stop short of end and
// fails. The value > 65535 test is needed because value is unsigned: "70000" parses and is
// rejected only here. "8443" gives 8443, "8443x" stops at 'x' and throws.
std::uint16_t parsePort(const std::string& text)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value > 65535)
        throw UsageError("not a port number (0-65535): '" + escapeForLog(text) + "'");
    return static_cast<std::uint16_t>(value);
}

// A missing key gives an empty string, so a report without kind logs "kind=" rather than failing.
std::string field(const std::map<std::string, std::string>& query, const std::string& name)
{
    auto it = query.find(name);
    return it == query.end() ? std::string() : escapeForLog(it->second);
}

}  // namespace

// Exactly one form is accepted per call, tested in this order, so "--port=80" is caught by the
// prefix test before the bare-number test. A lone word starting with "-" that is no known flag
// falls through to UsageError. No arguments keep the default port.
Arguments parseArguments(const std::vector<std::string>& args)
{
    Arguments result;
    if (args.empty())
        return result;
    const std::string& first = args[0];
    if (args.size() == 1 && (first == "--help" || first == "-h")) {
        result.help = true;
    } else if (args.size() == 1 && first.rfind("--port=", 0) == 0) {
        // substr(7) drops the seven characters of "--port=", so a bare "--port=" passes an empty
        // string, which parsePort rejects.
        result.port = parsePort(first.substr(7));
    } else if (args.size() == 2 && first == "--port") {
        result.port = parsePort(args[1]);
    } else if (args.size() == 1 && first.rfind("-", 0) != 0) {
        result.port = parsePort(first);
    } else {
        throw UsageError("unexpected arguments");
    }
    return result;
}

// The backslash is escaped too, so an input that already holds the text "\x0a" becomes "\x5cx0a"
// and cannot pass for an escaped newline.
std::string escapeForLog(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Five bytes hold the four characters of "\xNN" and the terminator; c is at most 0xff,
            // so two hex digits always fit.
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out;
}

DemoServer::DemoServer(const std::filesystem::path& certificatePem, const std::filesystem::path& keyPem,
                       const std::filesystem::path& siteFolder, std::ostream& log)
    : server_(certificatePem, keyPem)
    , log_(log)
{
    // Route matches are tried before folders when a request is handled, so /report is never looked
    // up as a file.
    server_.serveDirectory("/", siteFolder);
    // No content: the page only tells, it has nothing to fetch.
    server_.route("/report", [this](const devserver::Request& request) {
        log_ << "report kind=" << field(request.query, "kind") << " result=" << field(request.query, "result")
             << std::endl;
        devserver::Response noContent;
        noContent.status = 204;
        noContent.contentType = "text/plain; charset=utf-8";
        return noContent;
    });
    // Logged as each request arrives, so that a request that is never answered still shows.
    server_.onRequest([this](const devserver::RecordedRequest& request) {
        // The path is the decoded one, the query is logged raw as received; both are escaped.
        log_ << escapeForLog(request.method) << ' ' << escapeForLog(request.path)
             << (request.rawQuery.empty() ? "" : "?") << escapeForLog(request.rawQuery) << std::endl;
    });
}

std::uint16_t DemoServer::start(std::uint16_t port)
{
    return server_.start(port);
}

void DemoServer::stop()
{
    server_.stop();
}

// The signal sources go in before start, so a signal that arrives while the server binds is
// already caught. A start failure lands in the catch, the loop never runs, and the status is 1.
int serveUntilSignalled(DemoServer& server, std::uint16_t port, std::ostream& log)
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Captureless, so it converts to a plain GLib source function; the loop arrives through the
    // data pointer, and both signals share it.
    auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    guint interrupt = g_unix_signal_add(SIGINT, quit, loop);
    guint terminate = g_unix_signal_add(SIGTERM, quit, loop);

    int status = 0;
    try {
        std::uint16_t bound = server.start(port);
        log << "Serving the demo front end at https://localhost:" << bound << "/" << std::endl;
        g_main_loop_run(loop);
        server.stop();
        log << "Stopped" << std::endl;
    } catch (const std::exception& error) {
        // Flushed first, so the log lines already written appear before the error on stderr.
        log.flush();
        std::fprintf(stderr, "tavimor-demo-server: %s\n", error.what());
        status = 1;
    }
    // A signal source that already fired has removed itself; removing it again would warn.
    if (g_main_context_find_source_by_id(nullptr, interrupt))
        g_source_remove(interrupt);
    if (g_main_context_find_source_by_id(nullptr, terminate))
        g_source_remove(terminate);
    // Freed only after both sources that point at the loop are gone.
    g_main_loop_unref(loop);
    return status;
}

}  // namespace demo
