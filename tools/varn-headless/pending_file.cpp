#include "pending_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace varn::headless {

namespace {

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

PendingFile::~PendingFile() { discard(); }

std::string PendingFile::failure(const std::string& reason) const {
    return option_ + " \"" + path_ + "\": cannot write the file (" + reason + ")";
}

bool PendingFile::reserve(const std::string& option, const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    option_ = option;
    path_ = path;
    std::error_code ec;
    fs::path target(path);
    const fs::file_status status = fs::status(target, ec);  // follows links
    if (fs::is_directory(status)) {
        error = failure("it is a folder");
        return false;
    }
    if (fs::exists(status)) {
        // A rename would replace a device or pipe node instead of writing into it.
        if (!fs::is_regular_file(status)) {
            error = failure("not a regular file");
            return false;
        }
        // Through a link to the file it names, so the link itself survives.
        target = fs::canonical(target, ec);
        if (ec) {
            error = failure(ec.message());
            return false;
        }
    } else if (fs::is_symlink(fs::symlink_status(target, ec))) {
        error = failure("a link to nothing");
        return false;
    }
    finalPath_ = target.string();
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern =
        (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = failure(std::strerror(errno));
        return false;
    }
    // mkstemp makes the file private; the result should look like any file the user creates.
    fchmod(fd, 0666 & ~currentUmask());
    close(fd);
    tempPath_ = name.data();
    return true;
}

bool PendingFile::commit(std::string& error) {
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        error = failure(std::strerror(errno));
        discard();
        return false;
    }
    tempPath_.clear();
    return true;
}

void PendingFile::discard() {
    if (!tempPath_.empty()) {
        std::remove(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace varn::headless
