#include "base/safe_file.hpp"

#include "base/rename_calls.hpp"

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

namespace varn {

namespace {

using Kind = FileProblem::Kind;

FileProblem problem(Kind kind, const std::string& reason) { return {kind, reason}; }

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

SafeFile::~SafeFile() { discard(); }

FileProblem SafeFile::inspect(const std::string& path) {
    path_ = path;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {  // follows links
        if (S_ISDIR(info.st_mode)) return problem(Kind::Target, "it is a folder");
        // A rename would replace a device or pipe node instead of writing into it.
        if (!S_ISREG(info.st_mode)) return problem(Kind::Target, "not a regular file");
        if (!mayWrite(info, path)) return problem(Kind::Target, "it is read-only; left as it is");
        // Through a link to the file it names, so the link itself survives.
        int error = 0;
        finalPath_ = resolved(path, error);
        if (finalPath_.empty()) return problem(Kind::Target, std::strerror(error));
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
        return problem(Kind::Target, "a link to nothing");
    if (statError != ENOENT) return problem(Kind::Target, std::strerror(statError));
    // A new file: its folder resolved, so "x", "./x" and "/abs/x" compare equal.
    const std::filesystem::path target(path);
    std::string folder = target.parent_path().string();
    if (folder.empty()) folder = ".";
    int error = 0;
    const std::string realFolder = resolved(folder, error);
    if (realFolder.empty()) return problem(Kind::Target, std::strerror(error));
    finalPath_ = realFolder + (realFolder.back() == '/' ? "" : "/") + target.filename().string();
    return {};
}

bool SafeFile::sameTarget(const SafeFile& other) const {
    if (exists_ && other.exists_ && device_ == other.device_ && inode_ == other.inode_) return true;
    return finalPath_ == other.finalPath_;
}

FileProblem SafeFile::reserve() {
    // A short fixed-length name, so a target whose name is as long as the
    // file system allows still has a temporary name that fits beside it.
    std::string pattern = std::filesystem::path(finalPath_).parent_path().string();
    pattern += "/.varn-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return problem(isWriteError(error) ? Kind::Write : Kind::Target, std::strerror(error));
    }
    fd_ = fd;
    tempPath_ = name.data();

    // mkstemp makes the file private. A new file looks like any file the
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
    if (fchmod(fd_, mode) != 0) return problem(Kind::Write, std::strerror(errno));
    return {};
}

FileProblem SafeFile::finish() {
    if (fd_ < 0) return {};
    // Whatever the disk could not take shows up here at the latest, before
    // the old file is touched.
    if (fsync(fd_) != 0 && errno != EINVAL) {
        const int error = errno;
        close(fd_);
        fd_ = -1;
        return problem(Kind::Write, std::strerror(error));
    }
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return problem(Kind::Write, std::strerror(errno));
    return {};
}

namespace {

// A fresh hidden name beside `path` that nothing holds yet, made the way
// reserve() makes the temporary file's and freed again for link() or
// rename() to take. Empty, with errno set, when the folder takes no file.
std::string freeNameBeside(const std::string& path) {
    std::string pattern = std::filesystem::path(path).parent_path().string() + "/.varn-XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return {};
    close(fd);
    unlink(pattern.c_str());
    return pattern;
}

}  // namespace

FileProblem SafeFile::commit() {
    if (!exists_) {
        if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
            return problem(Kind::Write, std::strerror(errno));
        placed_ = Placed::New;
        tempPath_.clear();
        return {};
    }
    // Swapped in one step, the old file stays whole under the temporary
    // name until every file written with it is in place.
    if (exchangeNames(tempPath_.c_str(), finalPath_.c_str()) == 0) {
        placed_ = Placed::Swapped;
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) return problem(Kind::Write, std::strerror(errno));
    // File systems without the exchange (vfat, exfat, NFS, many FUSE
    // mounts): the old file is kept under a hidden name of its own first, so
    // undo() can still put it back when a later output of the run fails.
    std::string kept;
    for (int attempt = 0; attempt < 100 && kept.empty(); ++attempt) {
        kept = freeNameBeside(finalPath_);
        if (kept.empty()) return problem(isWriteError(errno) ? Kind::Write : Kind::Target, std::strerror(errno));
        if (linkName(finalPath_.c_str(), kept.c_str()) == 0) break;
        // Taken again between the two calls: another name.
        if (errno == EEXIST) {
            kept.clear();
            continue;
        }
        // No hard links here (vfat, exfat): the old file is moved aside
        // instead. Its name is then missing until the rename below, but the
        // file itself is never lost: it is moved back on any failure.
        if (std::rename(finalPath_.c_str(), kept.c_str()) != 0)
            return problem(Kind::Write, std::strerror(errno));
        if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
            const int error = errno;
            std::rename(kept.c_str(), finalPath_.c_str());
            return problem(Kind::Write, std::strerror(error));
        }
        tempPath_ = kept;
        placed_ = Placed::Kept;
        return {};
    }
    if (kept.empty()) return problem(Kind::Write, "no free temporary name");
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        const int error = errno;
        unlink(kept.c_str());
        return problem(Kind::Write, std::strerror(error));
    }
    // The temporary name now stands for the kept old file, which settle()
    // and discard() remove and undo() renames back.
    tempPath_ = kept;
    placed_ = Placed::Kept;
    return {};
}

void SafeFile::undo() {
    if (placed_ == Placed::Swapped) {
        // Back again: the new file returns to the temporary name and is removed with it.
        if (exchangeNames(tempPath_.c_str(), finalPath_.c_str()) != 0) {
            // The old file moved back over the new one, and in no case removed.
            std::rename(tempPath_.c_str(), finalPath_.c_str());
            tempPath_.clear();
        }
    } else if (placed_ == Placed::Kept) {
        // The old file back over the new one, which goes with its name.
        if (std::rename(tempPath_.c_str(), finalPath_.c_str()) == 0) tempPath_.clear();
    } else if (placed_ == Placed::New) {
        unlink(finalPath_.c_str());
    }
    placed_ = Placed::No;
    discard();
}

void SafeFile::settle() {
    discard();  // the replaced file, swapped to the temporary name
    syncFolderOf(finalPath_);
}

void SafeFile::discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool writeAll(int fd, const void* data, std::size_t size, std::string& reason) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

FileProblem writeFileSafely(const std::string& path, const std::string& bytes) {
    SafeFile file;
    if (FileProblem failed = file.inspect(path)) return failed;
    if (FileProblem failed = file.reserve()) return failed;
    std::string reason;
    if (!writeAll(file.fd(), bytes.data(), bytes.size(), reason)) return problem(Kind::Write, reason);
    if (FileProblem failed = file.finish()) return failed;
    if (FileProblem failed = file.commit()) return failed;
    file.settle();
    return {};
}

}  // namespace varn
