#pragma once
// A file that appears under its name only once it is complete: it is written
// under a hidden temporary name in the same folder, synced to the disk, and
// renamed over the target at the end, so a failed or interrupted write never
// leaves a partial file behind nor harms the one it would replace. Both
// programs write through it: varn-headless its outputs, the window its scene.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace varn {

// Why a file could not be written, when it could not.
struct FileProblem {
    enum class Kind {
        None,
        Target,  // the name cannot be written as given: a folder, read-only, no such folder
        Write,   // the disk refused: full, out of quota, an I/O error
    };
    Kind kind = Kind::None;
    std::string reason;  // the system's words, or ours, without the file's name

    explicit operator bool() const { return kind != Kind::None; }
};

class SafeFile {
public:
    SafeFile() = default;
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;
    ~SafeFile();  // removes the temporary file unless committed

    // Looks at the target without creating anything: a folder, a device or
    // pipe, a link to nothing and a file the user may not write are refused.
    FileProblem inspect(const std::string& path);
    // Whether both name the same file, by resolved path or by inode.
    bool sameTarget(const SafeFile& other) const;

    // Creates the temporary file beside the target, with the permission bits
    // (and, where allowed, the owner) of the file it will replace.
    FileProblem reserve();
    bool reserved() const { return !tempPath_.empty(); }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Flushes the written bytes to the disk and closes the temporary file;
    // nothing more to do when it is already closed.
    FileProblem finish();
    // Moves the finished temporary file to its final name. A file it
    // replaces is swapped to the temporary name (or, where the file system
    // cannot swap, kept under a hidden name of its own), so undo() can put
    // it back until settle() removes it.
    FileProblem commit();
    void undo();
    void settle();
    void discard();

private:
    std::string path_;       // as the user gave it
    std::string finalPath_;  // the regular file it names, links and dots resolved
    bool exists_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    std::string tempPath_;
    int fd_ = -1;
    enum class Placed { No, Swapped, Kept, New } placed_ = Placed::No;
};

// Writes all `size` bytes at the descriptor's position, through short writes
// and interrupted calls. On failure returns false with the system's reason.
bool writeAll(int fd, const void* data, std::size_t size, std::string& reason);

// `bytes` as the whole file at `path`, through a SafeFile: inspected,
// written, synced and renamed into place, or on any failure nothing changed.
FileProblem writeFileSafely(const std::string& path, const std::string& bytes);

}  // namespace varn
