// Whole-file reads and the safe replacement of a file: bounds, the causes they report, links and
// read-only files.
#include "files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace {

TEST(Files, ReadAllWithinItsLimit) {
  TempDir dir;
  writeFile(dir.file("a.bin"), std::string(1000, 'a'));
  fs::create_directory(dir.dir / "sub");
  struct {
    std::string path;
    size_t limit;
    bool ok;
    // A null cause means its wording is not compared, and the test then asks just for some text.
    // An empty string marks the row that succeeds.
    const char* why;
  } cases[] = {
      {dir.file("a.bin"), 1000, true, ""},
      {dir.file("a.bin"), 999, false, "it holds more than 999 bytes"},
      {dir.file("sub"), 1000, false, "it is a folder"},
      {dir.file("missing.bin"), 1000, false, nullptr},
  };
  for (auto& c : cases) {
    // The vector starts with three bytes, so a size of 1000 after a good read shows that the old
    // content was replaced. Appending would give 1003.
    std::vector<uint8_t> data = {1, 2, 3};
    char why[200] = "";
    EXPECT_EQ(file_readAll(c.path.c_str(), &data, c.limit, why, sizeof(why)), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(data.size(), 1000u);
    } else if (c.why) {
      EXPECT_STREQ(why, c.why) << c.path;
    } else {
      EXPECT_STRNE(why, "") << "a cause is named";
    }
  }
}

TEST(Files, ReplaceWritesWholeFilesOnly) {
  TempDir dir;
  std::string path = dir.file("out.bin");
  char why[400] = "";
  EXPECT_TRUE(file_replace(path.c_str(), "new", 3, why, sizeof(why))) << why;
  EXPECT_EQ(readFile(path), "new");
  // The new content passes through a file named after the target with ".tmp" added, and a finished
  // replacement must not leave it in the folder.
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // A folder that is not there: the cause names the temporary file, and nothing appears.
  std::string lost = (dir.dir / "missing" / "out.bin").string();
  EXPECT_FALSE(file_replace(lost.c_str(), "x", 1, why, sizeof(why)));
  EXPECT_NE(std::string(why).find(lost + ".tmp"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(lost));
}

TEST(Files, ReadOnlyFileIsLeftAlone) {
  TempDir dir;
  std::string path = dir.file("kept.bin");
  writeFile(path, "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  char why[400] = "";
  EXPECT_TRUE(file_readOnly(path.c_str()));
  // The refusal has to come from a look at the file's own permissions. On Linux, renaming a file
  // over a read-only one depends on the folder's permissions, so the system alone would let it
  // happen.
  EXPECT_FALSE(file_replace(path.c_str(), "new", 3, why, sizeof(why)));
  EXPECT_STREQ(why, "the file is read-only");
  // Write permission comes back before the folder is cleaned up, because Windows does not delete a
  // read-only file.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(readFile(path), "old");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// One rule for the temporary name, read both ways.
TEST(Files, TemporaryNames) {
  char out[64];
  ASSERT_TRUE(file_tempName("base/zrq.srm", out, sizeof(out)));
  EXPECT_STREQ(out, "base/zrq.srm.tmp");
  EXPECT_FALSE(file_tempName("base/zrq.srm", out, 16)) << "a name that does not fit is refused";
  struct {
    const char* name;
    const char* original;  // nullptr: not a temporary name
  } cases[] = {
      {"zrq.srm.tmp", "zrq.srm"}, {"play_1.txt.tmp", "play_1.txt"}, {"a.tmp.tmp", "a.tmp"},
      {".tmp", nullptr},          {"zrq.srm", nullptr},             {"x.tmpx", nullptr},
      {"x.TMP", nullptr},         {"", nullptr},
  };
  for (auto& c : cases) {
    char original[64] = "unchanged";
    EXPECT_EQ(file_tempOf(c.name, original, sizeof(original)), c.original != nullptr) << c.name;
    if (c.original) {
      EXPECT_STREQ(original, c.original) << c.name;
      char again[64];
      ASSERT_TRUE(file_tempName(original, again, sizeof(again)));
      EXPECT_STREQ(again, c.name);
    }
  }
}

// Until the commit the old file is whole and the new bytes are in the temporary file alone.
TEST(Files, BeginAndCommitPutTheFileInPlaceWhole) {
  TempDir dir;
  std::string path = dir.file("cov.txt");
  writeFile(path, "old");
  char why[400] = "";
  FileOut out;
  ASSERT_TRUE(file_begin(&out, path.c_str(), "wb", why, sizeof(why))) << why;
  fputs("new text", out.f);
  fflush(out.f);
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(readFile(path + ".tmp"), "new text");
  ASSERT_TRUE(file_commit(&out, why, sizeof(why))) << why;
  EXPECT_EQ(readFile(path), "new text");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// What a cut write left is removed; a folder or anything else of that name stays.
TEST(Files, LeftoverRemovedWhenItIsAPlainFile) {
  TempDir dir;
  std::string plain = dir.file("zrq.srm"), folder = dir.file("settings.ini"), none = dir.file("none.sfc");
  writeFile(plain, "kept");
  writeFile(plain + ".tmp", "");
  fs::create_directory(folder + ".tmp");
  writeFile(none + ".tmpx", "a user's");
  char removed[400] = "";
  EXPECT_TRUE(file_removeLeftover(plain.c_str(), removed, sizeof(removed)));
  EXPECT_EQ(removed, plain + ".tmp");
  EXPECT_FALSE(fs::exists(plain + ".tmp"));
  EXPECT_EQ(readFile(plain), "kept");
  EXPECT_FALSE(file_removeLeftover(folder.c_str(), removed, sizeof(removed)));
  EXPECT_TRUE(fs::is_directory(folder + ".tmp"));
  EXPECT_FALSE(file_removeLeftover(none.c_str(), removed, sizeof(removed)));
  EXPECT_TRUE(fs::exists(none + ".tmpx"));
}

TEST(Files, ListNamesWhatAFolderHolds) {
  TempDir dir;
  writeFile(dir.file("a.txt"), "");
  writeFile(dir.file("b.txt.tmp"), "");
  fs::create_directory(dir.dir / "c");
  std::vector<std::string> names = {"stale"};
  ASSERT_TRUE(file_list(dir.folder().c_str(), &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt.tmp", "c"}));
  std::string missing = dir.folder() + "missing" + (char)fs::path::preferred_separator;
  EXPECT_FALSE(file_list(missing.c_str(), &names));
  EXPECT_TRUE(names.empty());
}

TEST(Files, WriteIfChangedLeavesAnEqualFile) {
  TempDir dir;
  std::string path = dir.file("gen.txt");
  char why[400] = "";
  EXPECT_EQ(file_writeIfChanged(path.c_str(), "abc", 3, why, sizeof(why)), 1);
  auto stamp = fs::last_write_time(path);
  // The result is 1 when the file was written and 0 when its content was already equal. The
  // unchanged time backs up the 0.
  EXPECT_EQ(file_writeIfChanged(path.c_str(), "abc", 3, why, sizeof(why)), 0);
  EXPECT_EQ(fs::last_write_time(path), stamp);
  EXPECT_EQ(file_writeIfChanged(path.c_str(), "abcd", 4, why, sizeof(why)), 1);
  EXPECT_EQ(readFile(path), "abcd");
}

TEST(Files, CanWriteInTellsWhyNot) {
  TempDir dir;
  char why[200] = "";
  EXPECT_TRUE(file_canWriteIn(dir.folder().c_str(), why, sizeof(why))) << why;
  EXPECT_TRUE(fs::is_empty(dir.dir)) << "the check leaves nothing behind";
  std::string missing = dir.folder() + "coverage" + (char)fs::path::preferred_separator;
  EXPECT_FALSE(file_canWriteIn(missing.c_str(), why, sizeof(why)));
  EXPECT_STREQ(why, "the folder does not exist");
}

#ifdef _WIN32
std::string readWide(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Names outside the ANSI code page, made through the wide API, then given to every operation of the
// files layer as the UTF-8 the program holds them in.
TEST(WindowsFiles, NamesOutsideTheAnsiCodePage) {
  TempDir dir;
  fs::path folder = dir.dir / L"w-Jos\u00e9" / L"Zarnoque-\u00c4\u00d6-\u65e5\u672c";
  ASSERT_TRUE(fs::create_directories(folder));
  std::ofstream(folder / L"Zarnoque \u65e5\u672c.sfc", std::ios::binary) << "image";
  std::string base = utf8(folder) + "\\";
  ASSERT_NE(base.find("w-Jos\xc3\xa9\\Zarnoque-\xc3\x84\xc3\x96-\xe6\x97\xa5\xe6\x9c\xac\\"), std::string::npos);
  std::string image = base + "Zarnoque \xe6\x97\xa5\xe6\x9c\xac.sfc";

  EXPECT_TRUE(file_isFolder(base.c_str()));
  EXPECT_FALSE(file_isFolder(image.c_str()));
  std::vector<uint8_t> data;
  char why[400] = "";
  ASSERT_TRUE(file_readAll(image.c_str(), &data, 100, why, sizeof(why))) << why;
  EXPECT_EQ(std::string(data.begin(), data.end()), "image");
  EXPECT_TRUE(file_canWriteIn(base.c_str(), why, sizeof(why))) << why;

  std::string save = base + "zrq.srm";
  ASSERT_TRUE(file_replace(save.c_str(), "save", 4, why, sizeof(why))) << why;
  EXPECT_EQ(readWide(folder / L"zrq.srm"), "save");
  EXPECT_FALSE(fs::exists(folder / L"zrq.srm.tmp"));
  fs::permissions(folder / L"zrq.srm", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(file_readOnly(save.c_str()));
  fs::permissions(folder / L"zrq.srm", fs::perms::owner_write, fs::perm_options::add);

  FILE* f = file_open((base + "first.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  f = file_reopen((base + "zrq.log").c_str(), "w", f);
  ASSERT_NE(f, nullptr);
  fputs("log line", f);
  fclose(f);
  EXPECT_EQ(readWide(folder / L"zrq.log"), "log line");

  EXPECT_TRUE(file_remove(image.c_str()));
  EXPECT_FALSE(fs::exists(folder / L"Zarnoque \u65e5\u672c.sfc"));
  // A name that is not UTF-8 names no file: it is refused, not guessed at.
  errno = 0;
  EXPECT_EQ(file_open((base + "caf\xe9.sfc").c_str(), "wb"), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// A text to show is never lost whole: what is not UTF-8 shows as U+FFFD and a long text is cut; a
// name is refused instead.
TEST(WindowsFiles, TextsToShowAreMendedAndCut) {
  struct Case {
    const char* text;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {"caf\xc3\xa9", L"caf\u00e9"},
      {"caf\xe9", L"caf\ufffd"},
      {"\x80" "ok", L"\ufffdok"},
      {"abcdefghij", L"abcdefg"},
      {"\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
      {"", L""},
  };
  for (const Case& c : cases) {
    wchar_t out[8];
    file_wideText(c.text, out, 8);
    EXPECT_EQ(std::wstring(out), std::wstring(c.shown)) << c.text;
  }
  wchar_t name[8];
  EXPECT_FALSE(file_wide("caf\xe9", name, 8));
  EXPECT_FALSE(file_wide("abcdefghij", name, 8));
  EXPECT_TRUE(file_wide("caf\xc3\xa9", name, 8));
  char back[8];
  EXPECT_TRUE(file_narrow(name, back, sizeof(back)));
  EXPECT_STREQ(back, "caf\xc3\xa9");
  EXPECT_FALSE(file_narrow(name, back, 5));  // five bytes with the terminator: one too few
}
#endif

#ifndef _WIN32
// A battery file kept elsewhere through a link: the link stays a link and its target is written.
TEST(LinuxFiles, ReplaceWritesThroughASymbolicLink) {
  TempDir dir;
  fs::create_directory(dir.dir / "saves");
  std::string target = (dir.dir / "saves" / "game.srm").string();
  writeFile(target, "old");
  std::string link = dir.file("zrq.srm");
  fs::create_symlink("saves/game.srm", link);
  char why[400] = "";
  ASSERT_TRUE(file_replace(link.c_str(), "new", 3, why, sizeof(why))) << why;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), "new");
  // A link whose target is not there yet: the write makes it.
  fs::remove(target);
  ASSERT_TRUE(file_replace(link.c_str(), "again", 5, why, sizeof(why))) << why;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), "again");
}

// A stream whose writes failed (a full disk: the temporary name leads to /dev/full) is not put in
// place, whether the failure came with a write or with the last buffer at the close.
TEST(LinuxFiles, CommitRefusesAStreamWhoseWritesFailed) {
  for (size_t size : {(size_t)3, (size_t)100000}) {
    TempDir dir;
    std::string path = dir.file("cov.txt");
    writeFile(path, "old");
    fs::create_symlink("/dev/full", path + ".tmp");
    char why[400] = "";
    FileOut out;
    ASSERT_TRUE(file_begin(&out, path.c_str(), "wb", why, sizeof(why))) << why;
    std::string text(size, 'x');
    fwrite(text.data(), 1, text.size(), out.f);
    EXPECT_FALSE(file_commit(&out, why, sizeof(why))) << size;
    EXPECT_EQ(std::string(why), "can't write " + path + ".tmp: No space left on device") << size;
    EXPECT_EQ(readFile(path), "old") << size;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp"))) << size;
  }
}

// A leftover beside a link's target is the one the link's writes leave; a link of the temporary
// name is not ours.
TEST(LinuxFiles, LeftoverOfALinkIsBesideItsTarget) {
  TempDir dir;
  fs::create_directory(dir.dir / "saves");
  std::string target = (dir.dir / "saves" / "game.srm").string();
  std::string link = dir.file("zrq.srm");
  writeFile(target, "old");
  fs::create_symlink("saves/game.srm", link);
  writeFile(target + ".tmp", "");
  fs::create_symlink("saves/game.srm", link + ".tmp");
  char removed[400] = "";
  EXPECT_TRUE(file_removeLeftover(link.c_str(), removed, sizeof(removed)));
  EXPECT_EQ(removed, fs::canonical(target).string() + ".tmp");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  EXPECT_TRUE(fs::is_symlink(link + ".tmp"));
  fs::remove(link);
  EXPECT_FALSE(file_removeLeftover(link.c_str(), removed, sizeof(removed))) << "a link of the temporary name";
  EXPECT_TRUE(fs::is_symlink(link + ".tmp"));
}

// The cause of a refused replacement names what a user must change: the file or its folder (a
// read-only file system is tested on a mounted one, tests/integration/files.sh).
TEST(LinuxFiles, RefusedReplacementNamesItsCause) {
  TempDir dir;
  fs::create_directory(dir.dir / "ro");
  std::string folder = (dir.dir / "ro").string() + "/";
  std::string inFolder = folder + "zrq.srm";
  std::string file = dir.file("zrq.srm");
  writeFile(inFolder, "old");
  writeFile(file, "old");
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  struct {
    std::string path;
    std::string why;
  } cases[] = {
      {file, "the file is read-only"},
      {inFolder, "the folder " + folder + " is read-only"},
      {folder + "new.srm", "the folder " + folder + " is read-only"},
  };
  for (auto& c : cases) {
    char why[400] = "";
    EXPECT_TRUE(file_blocked(c.path.c_str(), why, sizeof(why))) << c.path;
    EXPECT_EQ(why, c.why);
    EXPECT_FALSE(file_replace(c.path.c_str(), "new", 3, why, sizeof(why))) << c.path;
    EXPECT_EQ(why, c.why);
    EXPECT_FALSE(fs::exists(c.path + ".tmp")) << c.path;
  }
  fs::permissions(folder, fs::perms::owner_all);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(readFile(inFolder), "old");
  EXPECT_EQ(readFile(file), "old");
  char why[400] = "";
  EXPECT_FALSE(file_blocked(inFolder.c_str(), why, sizeof(why))) << why;
}
#endif

}  // namespace
