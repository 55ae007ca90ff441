#pragma once

// A test with a fresh folder of its own, removed at the end, and the read warnings it gathered.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/read_warning.h"

namespace tesserine {

class FolderAndWarningsTest : public ::testing::Test {
 protected:
  // `name` starts the folder's name, under the system's temporary folder.
  explicit FolderAndWarningsTest(std::string name) : name_(std::move(name)) {}

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / (name_ + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    SetReadWarningHandler([this](const std::string& m) { warnings_.push_back(m); });
  }
  void TearDown() override {
    SetReadWarningHandler({});
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::vector<std::string> warnings_;

 private:
  std::string name_;
};

}  // namespace tesserine
