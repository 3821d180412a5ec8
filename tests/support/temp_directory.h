#pragma once
// Temporary folders for what the engine stores, so that tests never touch the user's own.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavimor::testing {

// A fresh folder below the system's temporary folder, removed with everything in it on destruction.
class ScopedTempDirectory {
public:
    explicit ScopedTempDirectory(const std::string& prefix = "tavimor-test");
    ~ScopedTempDirectory();
    ScopedTempDirectory(const ScopedTempDirectory&) = delete;
    ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

protected:
    enum class Removal { onDestruction, atProgramExit };
    ScopedTempDirectory(const std::string& prefix, Removal removal);

private:
    std::filesystem::path path_;
    Removal removal_ = Removal::onDestruction;
};

// A fresh folder for the engine's data and cache, removed when the test program ends rather than
// with the object. The engine may still be starting a process for a view that was just destroyed
// (a prewarmed one, after a page changed processes): that process's sandbox binds folders in here,
// and a folder removed between the sandbox's check and its mount fails the start, which the engine
// treats as fatal for the whole test program.
class EngineDataDirectory : public ScopedTempDirectory {
public:
    explicit EngineDataDirectory(const std::string& prefix = "tavimor-engine")
        : ScopedTempDirectory(prefix, Removal::atProgramExit)
    {
    }
};

// Points XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME at a temporary folder for the life of
// this object. GLib reads those variables once, on first use, so this must be made before
// anything asks GLib for them (window_main.cpp does it first thing); it throws std::logic_error
// when GLib already answered with another folder.
class ScopedXdgHome {
public:
    ScopedXdgHome();
    ~ScopedXdgHome();
    ScopedXdgHome(const ScopedXdgHome&) = delete;
    ScopedXdgHome& operator=(const ScopedXdgHome&) = delete;

    std::filesystem::path dataHome() const { return root_.path() / "data"; }
    std::filesystem::path cacheHome() const { return root_.path() / "cache"; }

private:
    ScopedTempDirectory root_{"tavimor-xdg"};
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

}  // namespace tavimor::testing
