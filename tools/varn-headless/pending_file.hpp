#pragma once
// An output file that appears under its name only once it is complete: it is
// written under a hidden temporary name in the same folder and renamed over
// the target at the end, so a failed run never leaves a partial file behind.

#include <string>

namespace varn::headless {

class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();  // removes the temporary file unless committed

    // Creates the temporary file beside `path`. On failure returns false and
    // sets `error` to a one-line reason naming `option`.
    bool reserve(const std::string& option, const std::string& path, std::string& error);

    bool reserved() const { return !tempPath_.empty(); }
    const std::string& tempPath() const { return tempPath_; }

    // Moves the finished temporary file to its final name.
    bool commit(std::string& error);
    void discard();

    // One-line error about this output, naming its option and path.
    std::string failure(const std::string& reason) const;

private:
    std::string option_;
    std::string path_;       // as the user gave it
    std::string finalPath_;  // the regular file it names, links resolved
    std::string tempPath_;
};

}  // namespace varn::headless
