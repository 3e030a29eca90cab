#pragma once
// An output file that appears under its name only once it is complete: it is
// written under a hidden temporary name in the same folder, synced to the
// disk, and renamed over the target at the end, so a failed or interrupted
// run never leaves a partial file behind nor harms the one it would replace.

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "failure.hpp"

namespace varn::headless {

class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();  // removes the temporary file unless committed

    // Looks at the target without creating anything: a folder, a device or
    // pipe, a link to nothing and a file the user may not write are refused.
    // The name "-" stands for standard output.
    Failure inspect(const std::string& option, const std::string& path);
    // Whether both name the same file, by resolved path or by inode.
    bool sameTarget(const PendingFile& other) const;

    // Creates the temporary file beside the target, with the permission bits
    // (and, where allowed, the owner) of the file it will replace. Standard
    // output's is a nameless file in the temporary folder: a WAV header is
    // rewritten at the end, which a pipe would not allow.
    Failure reserve();
    bool toStdout() const { return toStdout_; }
    bool reserved() const { return !tempPath_.empty(); }
    int fd() const { return fd_; }
    const std::string& option() const { return option_; }
    const std::string& path() const { return path_; }

    // Flushes the written bytes to the disk and closes the temporary file.
    Failure finish();
    // Copies the finished output to standard output (only for "-").
    Failure sendToStdout();
    // Moves the finished temporary file to its final name. A file it
    // replaces is swapped to the temporary name, so undo() can put it back
    // until settle() removes it.
    Failure commit();
    void undo();
    void settle();
    void discard();

    // "cannot write the file" with `reason`, as exit code 4.
    Failure writeFailure(const std::string& reason) const;

private:
    Failure failure(int exitCode, const std::string& reason) const;

    std::string option_;
    std::string path_;       // as the user gave it
    bool toStdout_ = false;
    std::string finalPath_;  // the regular file it names, links and dots resolved
    bool exists_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    std::string tempPath_;
    int fd_ = -1;
    enum class Placed { No, Swapped, New, Replaced } placed_ = Placed::No;
};

// The outputs of one run, reserved, finished and committed together.
class OutputSet {
public:
    // Each entry is an option and its path; an empty path is no output. Two
    // outputs naming one file are bad input.
    Failure reserve(const std::vector<std::pair<std::string, std::string>>& outputs);
    PendingFile* find(const std::string& option);

    Failure finish();
    // Sends the output named "-", if any, to standard output.
    Failure sendToStdout();
    // Renames every finished file over its target. The files are already
    // synced, so what is left to fail here is a rename itself; the ones done
    // before it are then undone.
    Failure commit();
    // Removes every temporary file now, for an exit that skips destructors.
    void discard();

private:
    std::vector<std::unique_ptr<PendingFile>> files_;
};

}  // namespace varn::headless
