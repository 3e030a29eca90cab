#pragma once
// An output file of the run: a SafeFile named by the option that asked for
// it, whose problems become the run's failures and exit codes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "failure.hpp"
#include "base/safe_file.hpp"

namespace varn::headless {

class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { discard(); }

    // Looks at the target without creating anything: a folder, a device or
    // pipe, a link to nothing and a file the user may not write are refused.
    // The name "-" stands for standard output.
    Failure inspect(const std::string& option, const std::string& path);
    // Whether both name the same file, by resolved path or by inode.
    // The command line lets one output at most name standard output.
    bool sameTarget(const PendingFile& other) const {
        return !toStdout_ && !other.toStdout_ && file_.sameTarget(other.file_);
    }

    // Creates the temporary file beside the target, with the permission bits
    // (and, where allowed, the owner) of the file it will replace. Standard
    // output's is a nameless file in the temporary folder: a WAV header is
    // rewritten at the end, which a pipe would not allow.
    Failure reserve();
    bool toStdout() const { return toStdout_; }
    bool reserved() const { return toStdout_ ? stdoutFd_ >= 0 : file_.reserved(); }
    int fd() const { return toStdout_ ? stdoutFd_ : file_.fd(); }
    const std::string& option() const { return option_; }
    const std::string& path() const { return toStdout_ ? stdoutName_ : file_.path(); }

    // Flushes the written bytes to the disk and closes the temporary file;
    // nothing more to do when it is already closed.
    Failure finish() { return toStdout_ ? Failure{} : failure(file_.finish()); }
    // Copies the finished output to standard output (only for "-").
    Failure sendToStdout();
    // Moves the finished temporary file to its final name; undo() puts a
    // replaced file back until settle() removes it.
    Failure commit() { return toStdout_ ? Failure{} : failure(file_.commit()); }
    void undo() { file_.undo(); }
    void settle() { file_.settle(); }
    void discard();

    // "cannot write the file" with `reason`, as exit code 4.
    Failure writeFailure(const std::string& reason) const;

private:
    // A problem of the file as this option's failure: a name that cannot be
    // written is bad input, a disk that refused is a failed write.
    Failure failure(const FileProblem& problem) const;

    std::string option_;
    SafeFile file_;
    bool toStdout_ = false;
    std::string stdoutName_;  // "-", as the user gave it
    int stdoutFd_ = -1;  // the nameless file that standard output's bytes wait in
};

// The outputs of one run, reserved, finished and committed together.
class OutputSet {
public:
    // Each entry is an option and its path; an empty path is no output. Two
    // outputs naming one file are bad input.
    Failure reserve(const std::vector<std::pair<std::string, std::string>>& outputs);
    PendingFile* find(const std::string& option);
    // One more output found during the run (a frame of --frames), reserved
    // at once and then committed with the others. It is checked against the
    // outputs reserve() named, not against other added ones: each added
    // file has a name of its own.
    Failure add(const std::string& option, const std::string& path, PendingFile*& added);
    // What add() would refuse about the file, found without creating anything.
    Failure check(const std::string& option, const std::string& path) const;
    // The paths reserve() named, standard output's left out.
    std::vector<std::string> namedPaths() const;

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
    std::size_t named_ = 0;  // how many of files_ came from reserve()
};

// The folder that --frames writes into must already be one, and usable.
Failure inspectFolder(const std::string& option, const std::string& path);

}  // namespace varn::headless
