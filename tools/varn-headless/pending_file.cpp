#include "pending_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "options.hpp"
#include "output_files.hpp"

namespace varn::headless {

namespace {

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string resolved(const std::string& path, int& error) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) == nullptr) {
        error = errno;
        return {};
    }
    return buffer;
}

// Whether replacing the file is something the user could do by writing to
// it. For root, which may write anything, a file with no write bit at all
// is still a file somebody marked read-only, and cp refuses it as well.
bool mayWrite(const struct stat& info, const std::string& path) {
    if (geteuid() == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Errors of the disk, not of the name: the same command may work later.
bool isWriteError(int error) {
    return error == ENOSPC || error == EDQUOT || error == EIO || error == EMFILE ||
           error == ENFILE || error == ENOMEM;
}

// Where a rename lands is only durable once its folder is synced; the file
// itself already is, so a folder that cannot be synced costs no data.
void syncFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

PendingFile::~PendingFile() { discard(); }

Failure PendingFile::failure(int exitCode, const std::string& reason) const {
    return {exitCode, option_ + " " + quoted(path_) + ": cannot write the file (" + reason + ")"};
}

Failure PendingFile::writeFailure(const std::string& reason) const {
    return failure(kExitWriteFailed, reason);
}

Failure PendingFile::inspect(const std::string& option, const std::string& path) {
    option_ = option;
    path_ = path;
    if (path == kStdoutName) {
        toStdout_ = true;
        return {};
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {  // follows links
        if (S_ISDIR(info.st_mode)) return failure(kExitBadInput, "it is a folder");
        // A rename would replace a device or pipe node instead of writing into it.
        if (!S_ISREG(info.st_mode)) return failure(kExitBadInput, "not a regular file");
        if (!mayWrite(info, path)) return failure(kExitBadInput, "it is read-only; left as it is");
        // Through a link to the file it names, so the link itself survives.
        int error = 0;
        finalPath_ = resolved(path, error);
        if (finalPath_.empty()) return failure(kExitBadInput, std::strerror(error));
        exists_ = true;
        device_ = info.st_dev;
        inode_ = info.st_ino;
        mode_ = info.st_mode & 07777;
        owner_ = info.st_uid;
        group_ = info.st_gid;
        return {};
    }
    const int statError = errno;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return failure(kExitBadInput, "a link to nothing");
    if (statError != ENOENT) return failure(kExitBadInput, std::strerror(statError));
    // A new file: its folder resolved, so "x", "./x" and "/abs/x" compare equal.
    const std::filesystem::path target(path);
    std::string folder = target.parent_path().string();
    if (folder.empty()) folder = ".";
    int error = 0;
    const std::string realFolder = resolved(folder, error);
    if (realFolder.empty()) return failure(kExitBadInput, std::strerror(error));
    finalPath_ = realFolder + (realFolder.back() == '/' ? "" : "/") + target.filename().string();
    return {};
}

bool PendingFile::sameTarget(const PendingFile& other) const {
    // The command line lets one output at most name standard output.
    if (toStdout_ || other.toStdout_) return false;
    if (exists_ && other.exists_ && device_ == other.device_ && inode_ == other.inode_) return true;
    return finalPath_ == other.finalPath_;
}

Failure PendingFile::reserve() {
    if (toStdout_) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
            // A file system without nameless files: a named one, unlinked at once.
            std::string pattern = folder + "/.varn-XXXXXX";
            fd = mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0) unlink(pattern.c_str());
        }
        if (fd < 0) {
            const int error = errno;
            return failure(isWriteError(error) ? kExitWriteFailed : kExitBadInput,
                           "no temporary file in " + quoted(folder) + ": " + std::strerror(error));
        }
        fd_ = fd;
        return {};
    }
    // A short fixed-length name, so a target whose name is as long as the
    // file system allows still has a temporary name that fits beside it.
    std::string pattern = std::filesystem::path(finalPath_).parent_path().string();
    pattern += "/.varn-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return failure(isWriteError(error) ? kExitWriteFailed : kExitBadInput, std::strerror(error));
    }
    fd_ = fd;
    tempPath_ = name.data();

    // mkstemp makes the file private. A new output looks like any file the
    // user creates; a replaced one keeps the bits it had, never wider.
    mode_t mode = 0666 & ~currentUmask();
    if (exists_) {
        mode = mode_;
        if ((owner_ != geteuid() || group_ != getegid()) && fchown(fd_, owner_, group_) != 0) {
            // Not allowed to hand the file back to its owner or group: what
            // they could do must not pass to ours instead.
            mode &= ~static_cast<mode_t>(S_IRWXG | S_IRWXO | S_ISGID);
        }
    }
    if (fchmod(fd_, mode) != 0) return failure(kExitWriteFailed, std::strerror(errno));
    return {};
}

Failure PendingFile::finish() {
    // Kept open for sendToStdout; a file without a name needs no sync.
    if (toStdout_) return {};
    // Whatever the disk could not take shows up here at the latest, before
    // the old file is touched.
    if (fsync(fd_) != 0 && errno != EINVAL) {
        const int error = errno;
        close(fd_);
        fd_ = -1;
        return failure(kExitWriteFailed, std::strerror(error));
    }
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return failure(kExitWriteFailed, std::strerror(errno));
    return {};
}

Failure PendingFile::sendToStdout() {
    if (!toStdout_ || fd_ < 0) return {};
    std::vector<char> piece(std::size_t{1} << 20);
    off_t offset = 0;
    while (true) {
        const ssize_t got = pread(fd_, piece.data(), piece.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return writeFailure(std::strerror(errno));
        if (got == 0) break;
        std::string reason;
        if (!writeAll(STDOUT_FILENO, piece.data(), static_cast<std::size_t>(got), reason))
            return {kExitWriteFailed, "standard output: cannot write (" + reason + ")"};
        offset += got;
    }
    close(fd_);
    fd_ = -1;
    return {};
}

Failure PendingFile::commit() {
    if (toStdout_) return {};
    if (exists_) {
        // Swapped in one step, the old file stays whole under the temporary
        // name until every output of the run is in place.
        if (renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_EXCHANGE) == 0) {
            placed_ = Placed::Swapped;
            return {};
        }
        // File systems without the exchange: replaced at once, as rename does.
        if (errno != EINVAL && errno != ENOSYS) return failure(kExitWriteFailed, std::strerror(errno));
    }
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
        return failure(kExitWriteFailed, std::strerror(errno));
    placed_ = exists_ ? Placed::Replaced : Placed::New;
    tempPath_.clear();
    return {};
}

void PendingFile::undo() {
    if (placed_ == Placed::Swapped) {
        // Back again: the new file returns to the temporary name and is removed with it.
        if (renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_EXCHANGE) != 0) {
            // The old file moved back over the new one, and in no case removed.
            std::rename(tempPath_.c_str(), finalPath_.c_str());
            tempPath_.clear();
        }
    } else if (placed_ == Placed::New) {
        unlink(finalPath_.c_str());
    }
    placed_ = Placed::No;
    discard();
}

void PendingFile::settle() {
    discard();  // the replaced file, swapped to the temporary name
    if (!toStdout_) syncFolderOf(finalPath_);
}

void PendingFile::discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

Failure OutputSet::reserve(const std::vector<std::pair<std::string, std::string>>& outputs) {
    for (const auto& [option, path] : outputs) {
        if (path.empty()) continue;
        auto file = std::make_unique<PendingFile>();
        if (Failure failed = file->inspect(option, path)) return failed;
        for (const auto& earlier : files_) {
            if (file->sameTarget(*earlier))
                return {kExitBadInput, option + " " + quoted(path) + ": the same file as " +
                                           earlier->option() + " " + quoted(earlier->path()) +
                                           "; each output needs a file of its own"};
        }
        files_.push_back(std::move(file));
    }
    // Created only once every name is known to be usable, before any work,
    // so an unwritable folder fails at once.
    for (const auto& file : files_)
        if (Failure failed = file->reserve()) return failed;
    return {};
}

PendingFile* OutputSet::find(const std::string& option) {
    for (const auto& file : files_)
        if (file->option() == option) return file.get();
    return nullptr;
}

Failure OutputSet::finish() {
    for (const auto& file : files_)
        if (Failure failed = file->finish()) return failed;
    return {};
}

Failure OutputSet::sendToStdout() {
    for (const auto& file : files_)
        if (Failure failed = file->sendToStdout()) return failed;
    return {};
}

Failure OutputSet::commit() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (Failure failed = files_[i]->commit()) {
            while (i-- > 0) files_[i]->undo();
            return failed;
        }
    }
    for (const auto& file : files_) file->settle();
    return {};
}

void OutputSet::discard() {
    for (const auto& file : files_) file->discard();
}

}  // namespace varn::headless
