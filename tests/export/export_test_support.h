// What the export tests share: a temporary folder per test (named after the
// test, removed afterwards), failing when the independent reader the test
// judges with is missing; and cells for the rows handed to the writers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "excel_read_back.h"
#include "export/excel_cell.h"

namespace excel_test {

class TempFolderTest : public ::testing::Test {
 protected:
  // `reader`: the Python module the test reads files back with, or null.
  explicit TempFolderTest(std::string prefix, const char* reader = nullptr)
      : prefix_(std::move(prefix)), reader_(reader) {}

  void SetUp() override {
    if (reader_) {
      ASSERT_TRUE(ReaderInstalled(reader_));
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("ravolin_" + prefix_ + "_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
  const char* reader_;
};

inline ravolin::excel::ExcelCell Text(std::string s) {
  ravolin::excel::ExcelCell c;
  c.setText(std::move(s));
  return c;
}

inline ravolin::excel::ExcelCell Num(double v) {
  ravolin::excel::ExcelCell c;
  c.setNumber(v);
  return c;
}

}  // namespace excel_test
