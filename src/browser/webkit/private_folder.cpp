#include "browser/webkit/private_folder.h"

#include "browser/browser_controller.h"

#include <glib.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavimor::browser::webkit {

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

FolderError failure(const std::string& what, const std::string& folder, int error)
{
    return FolderError(what + " " + folder + ": " + g_strerror(error), error);
}

// Takes group and others' permissions from everything below the folder that belongs to the user.
// Symbolic links are not followed, so nothing outside the folder changes. Entries of another user
// stay as they are: the folder itself is 0700 by now, so nobody else can reach them.
void makeContentsPrivate(const std::string& folder)
{
    nftw(
        folder.c_str(),
        [](const char* path, const struct stat* status, int type, struct FTW*) {
            if (type != FTW_SL && type != FTW_SLN && status->st_uid == geteuid() && (status->st_mode & kOthersBits))
                chmod(path, status->st_mode & 07777 & ~kOthersBits);
            return 0;
        },
        32, FTW_PHYS);
}

}  // namespace

void preparePrivateFolder(const std::string& folder)
{
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        throw failure("cannot create the browser's folder", folder, errno);
    // One open file for the checks and the change, so that both apply to the same folder.
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        throw failure("cannot open the browser's folder", folder, errno);
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        throw failure("cannot examine the browser's folder", folder, error);
    }
    if (status.st_uid != geteuid()) {
        close(descriptor);
        throw BrowserError("the browser's folder " + folder + " belongs to another user (uid " +
                           std::to_string(status.st_uid) + "); the program keeps what pages store only in a " +
                           "folder of the user who runs it. Remove the folder or give it to this user.");
    }
    const bool wasOpenToOthers = (status.st_mode & kOthersBits) != 0;
    if ((status.st_mode & 07777) != 0700 && fchmod(descriptor, 0700) != 0) {
        const int error = errno;
        close(descriptor);
        throw failure("cannot make the browser's folder private", folder, error);
    }
    close(descriptor);
    // Inside a folder that was already private, nobody else could reach anything; the walk is
    // needed only when it was open.
    if (wasOpenToOthers)
        makeContentsPrivate(folder);
}

}  // namespace tavimor::browser::webkit
