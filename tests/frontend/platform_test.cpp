// Files written whole: the target keeps its old bytes until the commit and
// has all the new ones after it; runs never share a temporary; a discarded or
// failed file leaves the target and no temporary; identities see one file
// under two names; only temporaries of runs that are gone count as stale.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/platform.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, emptied before and after.
class OutputFile : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named after the running test, so tests of this fixture do not share files.
        // Leftovers of an earlier run that never reached TearDown are removed before it is
        // created.
        folder_ = fs::path(testing::TempDir()) / ("moorvantle_output_" + std::string(
                      testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const char* name) const { return (folder_ / name).string(); }
    std::vector<std::string> names() const
    {
        // Directory iteration has no defined order, so the names are sorted to make them
        // comparable with a fixed list. Any temporary left behind shows up here as an extra name.
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // The stream is a temporary destroyed at the end of the statement, so the bytes are flushed
    // and the file is closed before put returns. Binary mode keeps them free of newline
    // translation.
    static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    static std::string get(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path folder_;
};

// Two writers are open on one target at once. Nothing written through either may show in the
// target before a commit, and dropping the second must not disturb what the first has committed.
TEST_F(OutputFile, TheTargetChangesOnlyAtTheCommitAndWhole)
{
    std::string target = path("out.bin"), why;
    put(target, "old");
    output_file_t a, b;
    ASSERT_TRUE(open_output_file(&a, target, &why, 4)) << why;   // a small buffer: writes go out in pieces
    ASSERT_TRUE(open_output_file(&b, target, &why)) << why;
    // Both files come from the same process and name the same target, so neither of those alone
    // can tell the temporaries apart.
    EXPECT_NE(a.temporary, b.temporary);
    EXPECT_FALSE(a.identity == b.identity);
    std::string text(10000, 'x');
    // The first 3 bytes fit the 4-byte buffer and the other 9997 do not, so this covers both a
    // held-back write and one larger than the buffer.
    write_output_file(&a, text.data(), 3);
    write_output_file(&a, text.data() + 3, text.size() - 3);
    write_output_file(&b, "other", 5);
    EXPECT_EQ(get(target), "old");
    ASSERT_TRUE(commit_output_file(&a, &why)) << why;
    EXPECT_EQ(get(target), text);
    discard_output_file(&b);
    EXPECT_EQ(get(target), text);
    // Neither the committed temporary nor the discarded one may remain beside the target.
    EXPECT_EQ(names(), std::vector<std::string>{ "out.bin" });
}

// The parent folders do not exist, so the open itself must fail. It must not create them either,
// which the empty listing checks.
TEST_F(OutputFile, AFolderThatCannotBeWrittenIsSaidAndLeavesNothing)
{
    output_file_t out;
    std::string why;
    EXPECT_FALSE(open_output_file(&out, path("no/such/folder.bin"), &why));
    // rfind with position 0 tests for a prefix; the system's own reason follows the colon and
    // varies by platform.
    EXPECT_EQ(why.rfind("cannot write " + path("no/such/folder.bin") + ": ", 0), 0u) << why;
    EXPECT_TRUE(names().empty());
}

TEST_F(OutputFile, IdentitiesAndKindsFollowTheFileNotTheName)
{
    std::string file = path("a.bin"), other = path("b.bin"), link = path("a-link.bin");
    put(file, "a");
    put(other, "b");
    // A hard link is a second name for the same file, so its identity must equal the first one's,
    // while b.bin, a separate file, must differ.
    fs::create_hard_link(file, link);
    file_identity_t first, second, third;
    EXPECT_EQ(path_identity(file.c_str(), &first), PATH_REGULAR);
    EXPECT_EQ(path_identity(link.c_str(), &second), PATH_REGULAR);
    EXPECT_EQ(path_identity(other.c_str(), &third), PATH_REGULAR);
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first == third);
    struct {
        std::string path;
        path_kind_t kind;
        const char* words;
    } cases[] = {
        { file, PATH_REGULAR, "is a regular file" },
        { folder_.string(), PATH_DIRECTORY, "is a directory" },
        { path("absent.bin"), PATH_ABSENT, "does not exist" },
    };
    // The path of each kind is looked up afresh, and an absent path is an ordinary answer with its
    // own words, not an error.
    for (const auto& c : cases) {
        EXPECT_EQ(path_kind(c.path.c_str()), c.kind) << c.path;
        EXPECT_STREQ(path_kind_words(c.kind), c.words);
    }
}

// A temporary is named after its target plus ".part-", a process number, a dash and a further
// number. Four candidates lie in the folder, and only the one that has this form, belongs to this
// target and names no running process may be listed.
TEST_F(OutputFile, OnlyTemporariesOfRunsThatAreGoneAreStale)
{
    std::string target = path("net.nnue"), why;
    output_file_t mine;
    // This file stays open during the check, so its temporary belongs to a live process, the test
    // itself, and must not be listed.
    ASSERT_TRUE(open_output_file(&mine, target, &why)) << why;
    put(target + ".part-4000000000-3", "left by a killed run");   // no process has that number
    put(target + ".part-x-1", "not a temporary's name");
    put(path("other.nnue.part-4000000000-3"), "another target's");
    // The result holds full paths in the form of the target passed in, not bare file names.
    EXPECT_EQ(stale_temporaries(target), std::vector<std::string>{ target + ".part-4000000000-3" });
    discard_output_file(&mine);
}

} // namespace
