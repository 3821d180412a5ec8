#pragma once
// The folders where the engine keeps what pages store, claimed for one run of the program: one
// running program at a time per data folder, and only folders that can keep what is written.

#include <cstdint>
#include <string>

namespace tavimor::browser::webkit {

// Why the folders cannot keep what pages store this run. With any of these the front end is not
// loaded at all: the doctor would work in it, and what it stores would be lost or would overwrite
// another session's.
enum class StorageRefusal {
    none,
    inUseElsewhere,  // another running program (another session of the user) holds the data folder
    diskFull,        // no room left on the disk, or in the user's quota
    notWritable,     // a read-only file system, or no permission to write
};

// Below this much room for the user, the disk counts as full: the engine's databases, journals and
// cache would fail part-way through what a page stores. (A first start with a small test page
// writes under 100 KiB; a real front end's cache and databases take a few MiB more.)
inline constexpr std::uint64_t kLeastFreeBytes = 16ull << 20;

// The refusal that the errno of a failed write or folder stands for: a full disk or quota, or no
// permission or a read-only file system; none for other errors.
StorageRefusal refusalFor(int error);

class StorageClaim {
public:
    // Makes `dataFolder` private (preparePrivateFolder), takes the data folder's lock, and only
    // then makes `cacheFolder` private and checks that both have room and can be written: a second
    // program finds the lock taken and touches nothing more. Throws BrowserError where preparePrivateFolder
    // does for other reasons than room or permission (a folder of another user, a file in the way).
    StorageClaim(const std::string& dataFolder, const std::string& cacheFolder);
    ~StorageClaim();
    StorageClaim(const StorageClaim&) = delete;
    StorageClaim& operator=(const StorageClaim&) = delete;

    StorageRefusal refusal() const { return refusal_; }
    // What went wrong, for standard error; empty when nothing did.
    const std::string& reason() const { return reason_; }
    // The folder it went wrong in: what the doctor's page names.
    const std::string& folder() const { return folder_; }

private:
    void refuse(StorageRefusal refusal, const std::string& folder, const std::string& reason);
    bool lock(const std::string& dataFolder);
    // Whether the disk has kLeastFreeBytes left for the user; writes nothing.
    bool hasRoom(const std::string& folder);
    // Whether a file can be written there: one is, and removed again.
    bool canWrite(const std::string& folder);

    // The lock file, open and locked for the whole run; closed on exec, so the engine's processes
    // never hold it. The kernel drops the lock when the process ends, however it ends: a crash
    // never keeps the doctor out.
    int lockDescriptor_ = -1;
    StorageRefusal refusal_ = StorageRefusal::none;
    std::string reason_;
    std::string folder_;
};

}  // namespace tavimor::browser::webkit
