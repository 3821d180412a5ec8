#pragma once
// The demo front end's server: the static site over HTTPS on loopback, a /report endpoint the
// pages use to say what they got, and one log line per request on a stream (stdout in the
// executable), which the run script and the tests read.

#include "devserver/https_server.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace demo {

inline constexpr std::uint16_t defaultPort = 8443;

struct Arguments {
    std::uint16_t port = defaultPort;
    bool help = false;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Accepts nothing, "PORT", "--port PORT", "--port=PORT" or "--help". Throws UsageError.
Arguments parseArguments(const std::vector<std::string>& args);
extern const char* const usage;

// Printable ASCII as it is, everything else as \xNN: a page must not be able to write a line
// into the log that looks like one the server wrote (a report value holding a newline).
std::string escapeForLog(const std::string& text);

class DemoServer {
public:
    DemoServer(const std::filesystem::path& certificatePem, const std::filesystem::path& keyPem,
               const std::filesystem::path& siteFolder, std::ostream& log);

    // Listens on 127.0.0.1:`port` and returns the bound port. Throws devserver::ServerError.
    std::uint16_t start(std::uint16_t port);
    void stop();

private:
    devserver::HttpsServer server_;
    std::ostream& log_;
};

// Serves until SIGINT or SIGTERM, then stops the server; returns the exit status.
int serveUntilSignalled(DemoServer& server, std::uint16_t port, std::ostream& log);

}  // namespace demo
