#pragma once
// One QApplication for a whole Qt test program, on the offscreen platform
// unless the environment names another, with configuration and data folders
// of its own: the window's settings and recovery file never reach the user's.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>

#include <gtest/gtest.h>

namespace varn::testing {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance() != nullptr) return;  // registered twice
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        std::string pattern = (std::filesystem::temp_directory_path() / "varn-home.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            home_ = pattern;
            qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(pattern + "/config"));
            qputenv("XDG_DATA_HOME", QByteArray::fromStdString(pattern + "/data"));
        }
        static int argc = 1;
        static char name[] = "varn-tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }

private:
    QApplication* app_ = nullptr;
    std::string home_;
};

// Registered once per test program, however many files include this.
inline ::testing::Environment* const qtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace varn::testing
