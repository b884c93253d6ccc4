/*
 * Gives each test a folder in the system's temporary directory, named after suite, test and
 * process id, so that test processes running side by side do not share one.
 */
#include "support/scratch_folder.h"

#include <unistd.h>

#include <fstream>

namespace varnook::testing {

void ScratchFolderTest::SetUp() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ = std::filesystem::temp_directory_path() /
                 ("varnook-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
}

void ScratchFolderTest::TearDown() { std::filesystem::remove_all(directory_); }

std::string ScratchFolderTest::file(const std::string& name, const std::string& content) {
    const std::filesystem::path where = directory_ / name;
    // The temporary stream closes at the end of this statement, so the content is written before
    // the path is returned.
    std::ofstream(where, std::ios::binary) << content;
    return where.string();
}

}  // namespace varnook::testing
