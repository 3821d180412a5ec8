// The benchmark's HTTPS server. It serves the bench page at "/" (the address the program loads)
// and lets the driver steer what the page does next without touching any subject's input:
//   GET  /next    held until the driver names the page's next address (a long poll)
//   GET  /held    the same page, held back until the driver releases it (a navigation that keeps
//                 the progress bar running)
//   POST /report  the page's load report
// Events go to stdout as "<CLOCK_MONOTONIC microseconds> <event> <details>", one per line, so the
// driver can time them on the same clock as its own samples. Commands come from stdin, one per line:
//   next <address>   answer the pending (or the next) /next with <address>
//   release          answer the held /held with the page
//   quit

#include "devserver/https_server.h"

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void emit(const std::string& event, const std::string& details = {})
{
    // One write per line with a flush: the driver reads these as they happen.
    std::printf("%lld %s %s\n", static_cast<long long>(g_get_monotonic_time()), event.c_str(), details.c_str());
    std::fflush(stdout);
}

class BenchServer {
public:
    BenchServer(const std::filesystem::path& pageDir, const std::filesystem::path& cert, const std::filesystem::path& key)
        : server_(cert, key), page_(readFile(pageDir / "index.html"))
    {
        // Style and script are cacheable, as a deployed front end's assets are; the page itself is not.
        for (const char* asset : {"app.css", "app.js"}) {
            devserver::Response response{200, asset[4] == 'c' ? "text/css; charset=utf-8" : "text/javascript; charset=utf-8",
                                         readFile(pageDir / asset), {{"Cache-Control", "max-age=3600"}}};
            server_.route(std::string("/static/") + asset, [response](const devserver::Request&) { return response; });
        }
        // When the page was asked for splits "page loaded" into the subject's start-up and the engine's load.
        server_.route("/", [this](const devserver::Request& request) {
            emit("page", request.rawQuery);
            return devserver::Response::html(page_);
        });
        server_.route("/report", [](const devserver::Request& request) {
            emit("report", request.rawQuery);
            return devserver::Response::withStatus(204);
        });
        server_.route("/favicon.ico", [](const devserver::Request&) { return devserver::Response::withStatus(404); });
        server_.routeDeferred("/next", [this](const devserver::Request&, std::shared_ptr<devserver::Reply> reply) {
            emit("poll");
            pendingNext_ = std::move(reply);
            answerNext();
        });
        server_.routeDeferred("/held", [this](const devserver::Request&, std::shared_ptr<devserver::Reply> reply) {
            emit("held");
            held_ = std::move(reply);
        });
    }

    std::uint16_t start(std::uint16_t port) { return server_.start(port); }

    // Returns false when the driver is done.
    bool command(const std::string& line)
    {
        std::istringstream words(line);
        std::string verb, argument;
        words >> verb >> argument;
        if (verb == "next") {
            nextAddresses_.push_back(argument);
            answerNext();
        } else if (verb == "release") {
            if (held_)
                held_->send(devserver::Response::html(page_));
            held_.reset();
            emit("released");
        } else if (verb == "quit") {
            return false;
        } else if (!verb.empty()) {
            emit("error", "unknown command: " + line);
        }
        return true;
    }

private:
    void answerNext()
    {
        if (!pendingNext_ || nextAddresses_.empty())
            return;
        pendingNext_->send(devserver::Response::text(nextAddresses_.front()));
        emit("sent-next", nextAddresses_.front());
        nextAddresses_.pop_front();
        pendingNext_.reset();
    }

    devserver::HttpsServer server_;
    std::string page_;
    std::shared_ptr<devserver::Reply> pendingNext_;
    std::shared_ptr<devserver::Reply> held_;
    std::deque<std::string> nextAddresses_;
};

struct StdinReader {
    BenchServer* server;
    GMainLoop* loop;
    std::string buffer;
};

gboolean onStdin(gint fd, GIOCondition, gpointer data)
{
    auto* reader = static_cast<StdinReader*>(data);
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) {
        // The driver went away: nothing more will be asked of this server.
        g_main_loop_quit(reader->loop);
        return G_SOURCE_REMOVE;
    }
    reader->buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = reader->buffer.find('\n')) != std::string::npos) {
        std::string line = reader->buffer.substr(0, end);
        reader->buffer.erase(0, end + 1);
        if (!reader->server->command(line)) {
            g_main_loop_quit(reader->loop);
            return G_SOURCE_REMOVE;
        }
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PAGE_DIR CERT_PEM KEY_PEM PORT\n", argv[0]);
        return 2;
    }
    try {
        BenchServer server(argv[1], argv[2], argv[3]);
        auto port = server.start(static_cast<std::uint16_t>(std::stoi(argv[4])));
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        StdinReader reader{&server, loop, {}};
        g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onStdin, &reader);
        emit("listening", std::to_string(port));
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench server: %s\n", error.what());
        return 1;
    }
    return 0;
}
