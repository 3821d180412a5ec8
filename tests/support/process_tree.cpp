/*
 * Reads /proc to find processes by ancestry and name, to tell whether given processes have
 * stopped, and to find processes holding files under a folder. Each call reads /proc afresh, so
 * its answer holds for one moment, and a listed process may end right after. descendantsNamed
 * first takes a snapshot of every readable process into a map from pid to parent, name and state,
 * then walks parent links inside that snapshot. allStopped and processesWithFilesIn read each
 * process as they reach it.
 */
#include "support/process_tree.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tavimor::testing {

namespace {

// The fields parsed from one /proc/<pid>/stat line; the defaults stand until a read fills them in.
struct ProcessInfo {
    pid_t parent = 0;
    std::string name;
    char state = '?';
};

// From /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may itself hold spaces and ')'.
bool readProcess(pid_t pid, ProcessInfo& info)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    const auto open = line.find('(');
    // The last ')' ends the name, so a ')' inside the command name does not cut it short: for "12
    // (a) b) S 1 ..." the name is "a) b".
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    info.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    // The state letter and the parent id follow the name; if either fails to parse, the stream is
    // failed and the function returns false.
    rest >> info.state >> info.parent;
    return static_cast<bool>(rest);
}

// The process id an entry of /proc names, or 0 for the entries that are not processes.
pid_t processIdOf(const std::filesystem::path& entry)
{
    const std::string name = entry.filename();
    // Only names made entirely of digits are processes; entries such as "self" or "cpuinfo" give
    // 0.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(name);
}

}  // namespace

std::vector<pid_t> descendantsNamed(pid_t ancestor, const std::string& namePrefix)
{
    std::map<pid_t, ProcessInfo> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const pid_t pid = processIdOf(entry.path());
        ProcessInfo info;
        if (pid != 0 && readProcess(pid, info))
            all.emplace(pid, info);
    }
    std::vector<pid_t> found;
    for (const auto& [pid, info] : all) {
        // Zombies are left out: they have ended and only wait for their parent to collect them.
        if (info.name.rfind(namePrefix, 0) != 0 || info.state == 'Z')
            continue;
        // Walks up through parents until it meets the ancestor, reaches pid 1 or 0, or finds a
        // parent missing from the snapshot. For the chain 500 → 400 → ancestor, it checks 400
        // first, then the ancestor.
        for (pid_t up = info.parent; up > 1;) {
            if (up == ancestor) {
                found.push_back(pid);
                break;
            }
            auto it = all.find(up);
            if (it == all.end())
                break;
            up = it->second.parent;
        }
    }
    return found;
}

// A process whose stat can no longer be read has ended and counts as stopped, and an empty list
// gives true. 'T' means stopped by a signal, 't' means stopped by tracing, and a zombie cannot run
// again.
bool allStopped(const std::vector<pid_t>& processes)
{
    for (pid_t pid : processes) {
        ProcessInfo info;
        if (readProcess(pid, info) && info.state != 'T' && info.state != 't' && info.state != 'Z')
            return false;
    }
    return true;
}

std::vector<pid_t> processesWithFilesIn(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    // The trailing slash makes a match mean the folder itself or something inside it. With folder
    // /tmp/a, an open /tmp/ab/x does not match, while /tmp/a/x and /tmp/a (as "/tmp/a/") do.
    const std::string prefix = fs::weakly_canonical(folder).string() + "/";
    std::vector<pid_t> found;
    // Processes end while they are read, and other users' descriptors may be closed to this one:
    // every step takes an error code and passes over what it cannot read.
    std::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
        const pid_t pid = processIdOf(process->path());
        if (pid == 0)
            continue;
        std::error_code unreadable;
        for (fs::directory_iterator descriptor(process->path() / "fd", unreadable); !unreadable && descriptor != end;
             descriptor.increment(unreadable)) {
            std::error_code gone;
            // The link target gets the same trailing slash. Targets that are not files, such as
            // "socket:[n]", never start with the prefix.
            const std::string target = fs::read_symlink(descriptor->path(), gone).string() + "/";
            if (!gone && target.starts_with(prefix)) {
                found.push_back(pid);
                // One matching descriptor is enough, so each pid is listed at most once.
                break;
            }
        }
    }
    return found;
}

std::vector<pid_t> webProcessesOfThisProcess()
{
    return descendantsNamed(getpid(), "WebKitWebProces");
}

}  // namespace tavimor::testing
