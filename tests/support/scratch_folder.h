// A folder of files of a test's own, made for each test and removed after it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "viewer/viewer_driver.h"

namespace varnook::testing {

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file of the folder and returns its path.
    std::string file(const std::string& name, const std::string& content);
    // The path of a name in the folder, which need not exist.
    std::string path(const std::string& name) const { return (directory_ / name).string(); }

    std::filesystem::path directory_;
};

// The title's words as they reach a terminal: the renderer moves over its
// leading blanks instead of writing them.
inline const std::string shown_title(title_line.substr(title_line.find_first_not_of(' ')));

}  // namespace varnook::testing
