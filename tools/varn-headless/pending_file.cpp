#include "pending_file.hpp"

#include "options.hpp"

namespace varn::headless {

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
    return failure(file_.inspect(path));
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
