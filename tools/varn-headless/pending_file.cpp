/*
 * Carries a run's output files from a name on the command line to a finished file, so that targets
 * are replaced together at the end or not at all. Each output is inspected, then reserved as a
 * temporary file, filled through its descriptor, finished, and committed; the set runs each step
 * over its outputs in order. Output meant for standard output waits in a nameless temporary file
 * and is copied out by sendToStdout, so finish and commit pass over it. Every step returns a
 * Failure that is empty on success, and the first real one ends the step.
 */
#include "pending_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "options.hpp"
#include "output_files.hpp"

namespace varn::headless {

namespace {

Failure sameFileFailure(const PendingFile& file, const PendingFile& earlier) {
    return {kExitBadInput, file.option() + " " + quoted(file.path()) + ": the same file as " +
                               earlier.option() + " " + quoted(earlier.path()) +
                               "; each output needs a file of its own"};
}

}  // namespace

// An empty problem gives an empty Failure, so callers can wrap a SafeFile result directly without
// testing it first.
Failure PendingFile::failure(const FileProblem& problem) const {
    if (!problem) return {};
    const int code = problem.kind == FileProblem::Kind::Write ? kExitWriteFailed : kExitBadInput;
    return {code, option_ + " " + quoted(path()) + ": cannot write the file (" + problem.reason + ")"};
}

Failure PendingFile::writeFailure(const std::string& reason) const {
    return failure({FileProblem::Kind::Write, reason});
}

Failure PendingFile::inspect(const std::string& option, const std::string& path) {
    option_ = option;
    if (namesStandardOutput(path)) {
        toStdout_ = true;
        stdoutName_ = path;
        return {};
    }
    return failure(file_.inspect(path));
}

Failure PendingFile::reserve() {
    if (!toStdout_) return failure(file_.reserve());
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EISDIR is what a kernel that doesn't know O_TMPFILE reports, since it sees only a folder
    // being opened for writing.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        // A file system without nameless files: a named one, unlinked at once.
        std::string pattern = folder + "/.varn-XXXXXX";
        // mkostemp replaces the X's inside pattern itself, so the unlink below removes the name
        // actually created; the open descriptor keeps the data alive.
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) unlink(pattern.c_str());
    }
    if (fd < 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        // A full disk, a spent quota or an I/O error counts as a failed write; anything else, such
        // as a missing folder, as bad input.
        const auto kind = error == ENOSPC || error == EDQUOT || error == EIO ? FileProblem::Kind::Write
                                                                              : FileProblem::Kind::Target;
        return failure({kind, "no temporary file in " + quoted(folder) + ": " + std::strerror(error)});
    }
    stdoutFd_ = fd;
    return {};
}

Failure PendingFile::sendToStdout() {
    if (!toStdout_ || stdoutFd_ < 0) return {};
    std::vector<char> piece(std::size_t{1} << 20);
    off_t offset = 0;
    // pread takes its own offset, so it doesn't matter where writing left the file position. An
    // output of 2.5 MiB goes out as 1, 1 and 0.5 MiB, and the next read of 0 bytes ends the loop.
    while (true) {
        const ssize_t got = pread(stdoutFd_, piece.data(), piece.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return writeFailure(std::strerror(errno));
        if (got == 0) break;
        std::string reason;
        if (!writeAll(STDOUT_FILENO, piece.data(), static_cast<std::size_t>(got), reason))
            return {kExitWriteFailed, "standard output: cannot write (" + reason + ")"};
        offset += got;
    }
    close(stdoutFd_);
    // Marks the copy as done: a second call returns at once, and discard won't close the
    // descriptor again.
    stdoutFd_ = -1;
    return {};
}

void PendingFile::discard() {
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
        stdoutFd_ = -1;
    }
    file_.discard();
}

Failure OutputSet::reserve(const std::vector<std::pair<std::string, std::string>>& outputs) {
    for (const auto& [option, path] : outputs) {
        if (path.empty()) continue;
        auto file = std::make_unique<PendingFile>();
        if (Failure failed = file->inspect(option, path)) return failed;
        for (const auto& earlier : files_)
            if (file->sameTarget(*earlier)) return sameFileFailure(*file, *earlier);
        files_.push_back(std::move(file));
    }
    // Created only once every name is known to be usable, before any work,
    // so an unwritable folder fails at once.
    for (const auto& file : files_)
        if (Failure failed = file->reserve()) return failed;
    named_ = files_.size();
    return {};
}

Failure OutputSet::add(const std::string& option, const std::string& path, PendingFile*& added) {
    auto file = std::make_unique<PendingFile>();
    if (Failure failed = file->inspect(option, path)) return failed;
    // Stops at named_, so the cost of a check doesn't grow with the files added before it.
    for (std::size_t i = 0; i < named_; ++i)
        if (file->sameTarget(*files_[i])) return sameFileFailure(*file, *files_[i]);
    if (Failure failed = file->reserve()) return failed;
    // The pointer stays valid as files_ grows, since the vector moves only the owning pointers.
    added = file.get();
    files_.push_back(std::move(file));
    return {};
}

Failure OutputSet::check(const std::string& option, const std::string& path) const {
    PendingFile file;
    if (Failure failed = file.inspect(option, path)) return failed;
    for (std::size_t i = 0; i < named_; ++i)
        if (file.sameTarget(*files_[i])) return sameFileFailure(file, *files_[i]);
    return {};
}

std::vector<std::string> OutputSet::namedPaths() const {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < named_; ++i)
        if (!files_[i]->toStdout()) paths.push_back(files_[i]->path());
    return paths;
}

// Null also for an option whose path was empty, as reserve skips those.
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

// If the file at index 2 fails, 1 and then 0 are undone. Settling waits until all have succeeded,
// because it gives up the replaced files that undo needs.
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

Failure inspectFolder(const std::string& option, const std::string& path) {
    const auto bad = [&](const std::string& reason) {
        return Failure{kExitBadInput, option + " " + quoted(path) + ": " + reason};
    };
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return bad(errno == ENOENT ? "no such folder; make it first" : std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return bad("not a folder");
    // Creating an entry in a folder takes both write and search permission.
    if (access(path.c_str(), W_OK | X_OK) != 0)
        return bad("cannot write in the folder (" + std::string(std::strerror(errno)) + ")");
    return {};
}

void OutputSet::discard() {
    for (const auto& file : files_) file->discard();
}

}  // namespace varn::headless
