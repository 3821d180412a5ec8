#pragma once
// Starting a program, or this test executable again for one of its own tests, as a child
// process, and following it to its end on the GLib main loop.

#include "support/loop.h"

#include <glib.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavimor::testing {

class ChildProcess {
public:
    // Starts `argv` with this process's environment plus `environment`; a variable given an
    // empty value is removed instead. Its standard error goes to the file `errorOutput` when one
    // is named. started() says whether it ran.
    ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& environment,
                 const std::string& errorOutput = {})
    {
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        gchar** env = g_get_environ();
        for (const auto& [name, value] : environment)
            env = value.empty() ? g_environ_unsetenv(env, name.c_str())
                                : g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
        const int errorFile =
            errorOutput.empty() ? -1 : open(errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        GError* error = nullptr;
        started_ = g_spawn_async_with_fds(nullptr, args.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                          &pid_, -1, -1, errorFile, &error);
        if (errorFile >= 0)
            close(errorFile);
        g_strfreev(env);
        if (!started_) {
            error_ = error ? error->message : "unknown error";
            g_clear_error(&error);
            return;
        }
        watch_ = g_child_watch_add(pid_, +[](GPid child, gint status, gpointer data) {
            auto* exit = static_cast<Exit*>(data);
            exit->done = true;
            exit->status = status;
            g_spawn_close_pid(child);
        }, exit_.get());
    }

    // This test executable, running only the test `filter` (which may be a DISABLED_ one).
    static std::unique_ptr<ChildProcess> self(const std::string& filter,
                                              const std::map<std::string, std::string>& environment,
                                              const std::string& errorOutput = {})
    {
        gchar* path = g_file_read_link("/proc/self/exe", nullptr);
        std::vector<std::string> argv{path ? path : "", "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter};
        g_free(path);
        return std::make_unique<ChildProcess>(std::move(argv), environment, errorOutput);
    }

    ~ChildProcess()
    {
        if (started_ && !exit_->done) {
            kill(pid_, SIGKILL);
            runLoopUntil([&] { return exit_->done; }, std::chrono::seconds(10));
        }
        if (watch_ && !exit_->done)
            g_source_remove(watch_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    bool exited() const { return exit_->done; }

    // Waits for the end; whether it ended within `timeout` with exit status 0.
    bool succeeds(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return started_ && runLoopUntil([&] { return exit_->done; }, timeout) &&
               g_spawn_check_wait_status(exit_->status, nullptr);
    }
    // Asks it to end (SIGTERM) and waits; whether it ended within `timeout`.
    bool terminate(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        if (!started_)
            return false;
        if (!exit_->done)
            kill(pid_, SIGTERM);
        return runLoopUntil([&] { return exit_->done; }, timeout);
    }

private:
    struct Exit {
        bool done = false;
        int status = 0;
    };
    bool started_ = false;
    std::string error_;
    GPid pid_ = 0;
    guint watch_ = 0;
    std::unique_ptr<Exit> exit_ = std::make_unique<Exit>();
};

}  // namespace tavimor::testing
