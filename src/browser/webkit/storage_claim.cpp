#include "browser/webkit/storage_claim.h"

#include "browser/webkit/private_folder.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tavimor::browser::webkit {

namespace {

// In the data folder; it holds the process id of the program that has the lock, for whoever looks.
constexpr const char* kLockFileName = "running.lock";
// As much as a page's smallest write takes on disk: a smaller write may fit in a block the file
// system has already given out, and say nothing about the room that is left.
constexpr std::size_t kProbeBytes = 4096;

std::string described(const std::string& what, const std::string& path, int error)
{
    return what + " " + path + ": " + g_strerror(error);
}

}  // namespace

StorageRefusal refusalFor(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return StorageRefusal::diskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return StorageRefusal::notWritable;
    default:
        return StorageRefusal::none;
    }
}

namespace {

// A write that failed: whatever the reason, nothing would be kept there.
StorageRefusal refusalForWrite(int error)
{
    const StorageRefusal refusal = refusalFor(error);
    return refusal == StorageRefusal::none ? StorageRefusal::notWritable : refusal;
}

}  // namespace

StorageClaim::StorageClaim(const std::string& dataFolder, const std::string& cacheFolder)
{
    // A folder that cannot be made for want of room or permission is refused like one that cannot
    // be written; any other failure (a file where the folder should be) fails the start-up.
    auto prepare = [this](const std::string& folder) {
        try {
            preparePrivateFolder(folder);
            return true;
        } catch (const FolderError& problem) {
            if (refusalFor(problem.error) == StorageRefusal::none)
                throw;
            refuse(refusalFor(problem.error), folder, problem.what());
            return false;
        }
    };
    // A full disk is seen without writing anything; the lock is the first thing written.
    if (!prepare(dataFolder) || !hasRoom(dataFolder) || !lock(dataFolder) || !prepare(cacheFolder) ||
        !hasRoom(cacheFolder))
        return;
    if (canWrite(dataFolder))
        canWrite(cacheFolder);
}

StorageClaim::~StorageClaim()
{
    if (lockDescriptor_ >= 0)
        close(lockDescriptor_);
}

void StorageClaim::refuse(StorageRefusal refusal, const std::string& folder, const std::string& reason)
{
    refusal_ = refusal;
    folder_ = folder;
    reason_ = reason;
}

bool StorageClaim::lock(const std::string& dataFolder)
{
    const std::string path = dataFolder + "/" + kLockFileName;
    // Never through a link: the folder is the user's, but what a link points at need not be.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        const int error = errno;
        refuse(refusalForWrite(error), dataFolder, described("cannot open the lock file", path, error));
        return false;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            close(descriptor);
            refuse(StorageRefusal::inUseElsewhere, dataFolder,
                   "the folder " + dataFolder + " is in use by the program in another session of this user");
            return false;
        }
        // A file system without locks (some network homes): the program runs as it did before it
        // had a lock, rather than not at all.
        std::fprintf(stderr, "tavimor-doctor: %s; a second session of this user would not be noticed\n",
                     described("cannot lock", path, error).c_str());
    }
    lockDescriptor_ = descriptor;
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(descriptor, 0) == 0)
        (void)pwrite(descriptor, pid.data(), pid.size(), 0);
    return true;
}

bool StorageClaim::hasRoom(const std::string& folder)
{
    struct statvfs space {};
    if (statvfs(folder.c_str(), &space) != 0 || (space.f_flag & ST_RDONLY))
        return true;  // the write tells
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (available >= kLeastFreeBytes)
        return true;
    refuse(StorageRefusal::diskFull, folder,
           "only " + std::to_string(available / 1024) + " KiB are left on the disk of " + folder);
    return false;
}

bool StorageClaim::canWrite(const std::string& folder)
{
    std::string path = folder + "/.write-check-XXXXXX";
    const int descriptor = g_mkstemp_full(path.data(), O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        const int error = errno;
        refuse(refusalForWrite(error), folder, described("cannot write in", folder, error));
        return false;
    }
    const std::string block(kProbeBytes, '\0');
    const ssize_t written = write(descriptor, block.data(), block.size());
    // A write that fits only in part stops at the end of the room.
    int error = written < 0 ? errno : written != static_cast<ssize_t>(block.size()) ? ENOSPC : 0;
    // A network file system may say so only when the file is closed.
    if (close(descriptor) != 0 && error == 0)
        error = errno;
    g_unlink(path.c_str());
    if (error != 0) {
        refuse(refusalForWrite(error), folder, described("cannot write in", folder, error));
        return false;
    }
    return true;
}

}  // namespace tavimor::browser::webkit
