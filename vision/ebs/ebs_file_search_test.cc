/*
 * Checks path normalization, the tests for absolute and local names, extensions, and both the
 * plain and the confined search for files. The fixture makes two directories of which only the
 * second holds files, and its tests set VXT_PATH themselves. As the environment belongs to the
 * whole process, the teardown removes the variable again.
 */
#include "vision/ebs/ebs_file_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/esm/esm_test_files.h"

namespace {

// Empty when getcwd fails; the relative case below would then expect /x/y.
std::string cwd() {
  char dir[4096];
  return getcwd(dir, sizeof(dir)) != nullptr ? dir : "";
}

TEST(EbsPathTest, NormalizePath) {
  WarningCapture capture;
  // The less obvious results: a '..' at the end stays, as in /a/b/.., an empty part is kept, as in
  // /a//c, and a '..' above the root stays and is the one case that warns.
  const struct {
    std::string path;
    std::string normalized;
    bool warns;
  } cases[] = {
      {"/a/./b/../c", "/a/c", false}, {"x/y", cwd() + "/x/y", false},
      {"/../x", "/../x", true},       {"/a/b/..", "/a/b/..", false},
      {"/a/./../b/./", "/b/", false}, {"C:\\x\\.\\y", "C:/x/y", false},
      {"/a//b/../c", "/a//c", false},
  };
  for (const auto& c : cases) {
    // Cleared for each case, or a warning from an earlier one would be counted again.
    capture.texts().clear();
    ert_String path(c.path.c_str());
    path.normalizePath();
    EXPECT_EQ(std::string(path), c.normalized) << c.path;
    const std::vector<std::string> warning = {
        "void ert_TmplString< T >::normalizePath(): processed path contains parent directory "
        "string '..' but parent directory cannot be determined"};
    EXPECT_EQ(capture.texts(), c.warns ? warning : std::vector<std::string>{}) << c.path;
  }
}

TEST(EbsPathTest, NamesAndExtensions) {
  // A drive needs a letter, a colon and a slash, so C:x and 1:/x are not absolute. '../a' is
  // neither absolute nor local, because local means a single dot before the slash.
  const struct {
    const char* path;
    bool absolute;
    bool local;
  } paths[] = {{"/a", true, false},    {"C:/x", true, false}, {"c:/", true, false},
               {"1:/x", false, false}, {"C:x", false, false}, {"", false, false},
               {"./a", false, true},   {".\\a", false, true}, {"../a", false, false}};
  for (const auto& p : paths) {
    EXPECT_EQ(ebs_isAbsolutePath(p.path), p.absolute) << p.path;
    EXPECT_EQ(ebs_explicitLocalPath(p.path), p.local) << p.path;
  }
  EXPECT_FALSE(ebs_explicitLocalPath(nullptr));
  EXPECT_STREQ(ebs_extension("dir.v2/model.bin"), "bin");
  // The last dot counts even when it belongs to a directory.
  EXPECT_STREQ(ebs_extension("dir.v2/model"), "v2/model");
  EXPECT_STREQ(ebs_extension("model"), "");
  const struct {
    const char* extension;
    const char* className;
  } classes[] = {{"PNG", "eim_RGBByteImage"}, {"jpeg", "eim_RGBByteImage"},
                 {"xpm", "eim_RGBByteImage"}, {"pgm", "eim_ByteImage"},
                 {"lst", "ebs_ObjectFList"},  {"bin", "ebs_NoClass"},
                 {"", "ebs_NoClass"},         {"zzz", "ebs_NoClass"}};
  for (const auto& c : classes) EXPECT_STREQ(ebs_classIdOfExtension(c.extension), c.className);
  ert_String text("a\\b\\c");
  text.convertSlashes();
  EXPECT_STREQ(text, "a/b/c");
  // Takes a start and a count: two characters from 1 turn a/b/c into a/c. A count beyond the end
  // stops at the end, and a start beyond it changes nothing.
  text.remove(1, 2);
  EXPECT_STREQ(text, "a/c");
  text.remove(1, 10);
  EXPECT_STREQ(text, "a");
  text.remove(5, 1);
  EXPECT_STREQ(text, "a");
}

class EbsFindFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // m1 is searched first but stays empty, so a hit in m2 proves that the search goes on after a
    // miss.
    m1_ = dir_.path() + "/m1";
    m2_ = dir_.path() + "/m2";
    mkdir(m1_.c_str(), 0755);
    mkdir(m2_.c_str(), 0755);
    mkdir((m2_ + "/sub").c_str(), 0755);
    dir_.write("m2/a.bin", "x");
    dir_.write("m2/sub/b.bin", "x");
  }
  void TearDown() override { unsetenv("VXT_PATH"); }

  TestDir dir_;
  std::string m1_, m2_;
};

TEST_F(EbsFindFileTest, SearchesThePathDirectoriesInOrder) {
  // Starts as true to show that a failed search clears it.
  bool found = true;
  unsetenv("VXT_PATH");
  EXPECT_STREQ(ebs_findFile("a.bin", "VXT_PATH", 4, &found), "a.bin");
  EXPECT_FALSE(found);
  // The cases cover repeated separators, a trailing slash, backslashes in the name, and absolute
  // names that skip the search. The empty variable is set but names no directory, so the name
  // comes back as given.
  const struct {
    std::string path;
    const char* file;
    std::string result;
    bool found;
  } cases[] = {
      {m1_ + ";" + m2_, "a.bin", m2_ + "/a.bin", true},
      {m1_ + "  ;; " + m2_ + "/", "a.bin", m2_ + "/a.bin", true},
      {m1_ + ";" + m2_, "c.bin", "c.bin", false},
      {m1_ + ";" + m2_, "sub\\b.bin", m2_ + "/sub/b.bin", true},
      {m1_ + ";" + m2_, "/abs/a.bin", "/abs/a.bin", false},
      {m1_ + ";" + m2_, "C:/x/a.bin", "C:/x/a.bin", false},
      {"", "a.bin", "a.bin", false},
  };
  for (const auto& c : cases) {
    setenv("VXT_PATH", c.path.c_str(), 1);
    EXPECT_STREQ(ebs_findFile(c.file, "VXT_PATH", 4, &found), c.result.c_str()) << c.path;
    EXPECT_EQ(found, c.found) << c.path;
  }
  // The last case left VXT_PATH empty; here the flag pointer may be null.
  EXPECT_STREQ(ebs_findFile("a.bin", "VXT_PATH", 4, nullptr), "a.bin");
}

TEST_F(EbsFindFileTest, RecordNamesStayInsideTheirDirectories) {
  setenv("VXT_PATH", m2_.c_str(), 1);
  const std::string refused =
      "ert_Error ebs_String ebs_resolveRecordFile( const ebs_String& "
      "nameA, const char* referringDirA ): ";
  // './a.bin' goes straight to /models, while 'a.bin' is found in m2 first. 'x.bin' is in neither,
  // so it falls back to /models, or fails when there is no referring directory. Nothing is opened,
  // so /models need not exist.
  const struct {
    const char* name;
    const char* referringDir;  // null: a record read from memory
    std::string result;        // a path, or the start of the error text
  } cases[] = {
      {"./a.bin", "/models", "/models/a.bin"},
      {"./sub/../a.bin", "/models", "/models/sub/../a.bin"},
      {"a.bin", "/models", m2_ + "/a.bin"},
      {"sub\\b.bin", nullptr, m2_ + "/sub/b.bin"},
      {"x.bin", "/models", "/models/x.bin"},
      {"/etc/passwd", "/models", refused + "absolute file name '/etc/passwd'"},
      {"C:\\x.bin", "/models", refused + "absolute file name 'C:/x.bin'"},
      {"../a.bin", "/models", refused + "file name '../a.bin' in a record leaves"},
      {"./../a.bin", "/models", refused + "file name './../a.bin' in a record leaves"},
      {"sub/../../a.bin", nullptr, refused + "file name 'sub/../../a.bin' in a record leaves"},
      {"./a.bin", nullptr, m2_ + "/a.bin"},
      {"x.bin", nullptr, "esm_NotFoundError"},
  };
  for (const auto& c : cases) {
    std::string result;
    const std::string error =
        ebs_errorText([&] { result = ebs_resolveRecordFile(c.name, c.referringDir).cStr(); });
    // No error text means that the call returned a path. Otherwise only the beginning is compared,
    // so the expected texts may stop early.
    if (error.empty()) {
      EXPECT_EQ(result, c.result) << c.name;
    } else {
      EXPECT_EQ(error.substr(0, c.result.size()), c.result) << c.name << ": " << error;
    }
  }
}

}  // namespace
