// The careful file writer: what it writes, and what it leaves alone.  Each
// test works in a folder of its own; on Linux also links, FIFOs, devices and
// a folder the writer may not write to; under Wine the regular-file path.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "output_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using grin::OutputFileError;
using grin::write_file_safely;

std::string read_all(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path &path, const std::string &contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

std::set<std::string> names_in(const fs::path &folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The message of the OutputFileError that writing throws; "" if none.
std::string error_writing(const fs::path &path, const std::string &contents)
{
    try {
        write_file_safely(path.string(), contents);
    } catch (const OutputFileError &e) {
        return e.what();
    }
    return "";
}

class OutputFile : public testing::Test {
protected:
    void SetUp() override
    {
        const auto *test = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("grinprobe-output-" + std::string(test->name()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// A picture's worth of bytes, with a zero and a high byte in it.
const std::string contents = std::string("<svg>\0\xFF", 7) + std::string(100000, 'x') + "</svg>\n";

// ---- regular files: every target --------------------------------------------

TEST_F(OutputFile, NewFileHoldsTheContentsAndNothingElseIsLeftInItsFolder)
{
    write_file_safely((dir / "lens.svg").string(), contents);
    EXPECT_EQ(contents, read_all(dir / "lens.svg"));
    EXPECT_EQ((std::set<std::string>{"lens.svg"}), names_in(dir));
}

TEST_F(OutputFile, ExistingFileIsReplacedWhole)
{
    put(dir / "lens.svg", std::string(300000, 'o'));
    write_file_safely((dir / "lens.svg").string(), "short");
    EXPECT_EQ("short", read_all(dir / "lens.svg"));
    EXPECT_EQ((std::set<std::string>{"lens.svg"}), names_in(dir));
}

TEST_F(OutputFile, EmptyContentsMakeAnEmptyFile)
{
    put(dir / "lens.svg", "old");
    write_file_safely((dir / "lens.svg").string(), "");
    EXPECT_TRUE(fs::is_regular_file(dir / "lens.svg"));
    EXPECT_EQ(0u, fs::file_size(dir / "lens.svg"));
}

TEST_F(OutputFile, UnrelatedFilesNamedLikeATemporaryAreLeftAlone)
{
    // The names a careless writer would use for its temporary.
    const std::set<std::string> others = {"lens.svg.tmp", "lens.svg~", "lens.svg.XXXXXX"};
    for (const std::string &name : others)
        put(dir / name, "someone else's " + name);
    write_file_safely((dir / "lens.svg").string(), contents);
    for (const std::string &name : others) {
        SCOPED_TRACE(name);
        EXPECT_EQ("someone else's " + name, read_all(dir / name));
    }
    std::set<std::string> expected = others;
    expected.insert("lens.svg");
    EXPECT_EQ(expected, names_in(dir));
}

TEST_F(OutputFile, MissingFolderIsAnErrorNamingThePathAndCreatesNothing)
{
    const fs::path path = dir / "no-such-folder" / "lens.svg";
    const std::string message = error_writing(path, contents);
    EXPECT_NE(std::string::npos, message.find("no-such-folder")) << message;
    EXPECT_NE(std::string::npos, message.find("lens.svg: ")) << message;
    EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(OutputFile, FolderAsTargetIsAnErrorAndStaysAFolder)
{
    fs::create_directory(dir / "lens.svg");
    put(dir / "lens.svg" / "inside", "kept");
    const std::string message = error_writing(dir / "lens.svg", contents);
    EXPECT_NE(std::string::npos, message.find("lens.svg: is a folder")) << message;
    EXPECT_EQ("kept", read_all(dir / "lens.svg" / "inside"));
    EXPECT_EQ((std::set<std::string>{"lens.svg"}), names_in(dir));
}

TEST(OutputFileMessage, EmptyPathIsAnError)
{
    EXPECT_THROW(write_file_safely("", contents), OutputFileError);
}

TEST_F(OutputFile, ControlBytesInThePathAreEscapedInTheMessage)
{
    const std::string name = "x\x1b[31m";
    const std::string message = error_writing(dir / name / "lens.svg", contents);
    EXPECT_EQ(std::string::npos, message.find('\x1b')) << message;
    EXPECT_NE(std::string::npos, message.find("x\\x1B[31m")) << message;
}

// ---- opened first, written later ------------------------------------------------

// A file that is never committed leaves no trace: no temporary, and no file
// where there was none, however much was written.
TEST_F(OutputFile, AnUnfinishedFileLeavesNothing)
{
    {
        grin::OutputFile file((dir / "new.svg").string());
        file.write(contents.data(), contents.size());
    }
    put(dir / "old.svg", "old");
    {
        grin::OutputFile file((dir / "old.svg").string());
        file.write(contents.data(), contents.size());
    }
    EXPECT_EQ((std::set<std::string>{"old.svg"}), names_in(dir));
    EXPECT_EQ("old", read_all(dir / "old.svg"));
}

// The file is the one the path named when it was opened, wherever the
// process has gone since.
TEST_F(OutputFile, TheFileIsWhereThePathLedWhenOpened)
{
    const fs::path here = fs::current_path();
    fs::create_directories(dir / "elsewhere");
    fs::current_path(dir);
    {
        grin::OutputFile file("lens.svg");
        fs::current_path(dir / "elsewhere");
        file.write(contents.data(), contents.size());
        file.commit();
    }
    fs::current_path(here);
    EXPECT_EQ(contents, read_all(dir / "lens.svg"));
    EXPECT_TRUE(names_in(dir / "elsewhere").empty());
}

// Whether a path names the file an output would replace: through a link
// too, and not a file of the same contents.
TEST_F(OutputFile, KnowsTheFileItWouldReplace)
{
    put(dir / "input.csv", "r,n\n");
    put(dir / "copy.csv", "r,n\n");
    grin::OutputFile file((dir / "input.csv").string());
    EXPECT_TRUE(file.is((dir / "input.csv").string()));
    EXPECT_TRUE(file.is((dir / "." / "input.csv").string()));
    EXPECT_FALSE(file.is((dir / "copy.csv").string()));
    EXPECT_FALSE(file.is((dir / "missing.csv").string()));
}

#if defined(_WIN32)

// The null device is written as it is: no file named NUL, no temporary.
TEST_F(OutputFile, NulDeviceIsWrittenAndNoFileAppears)
{
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    write_file_safely("NUL", contents);
    fs::current_path(here);
    EXPECT_TRUE(names_in(dir).empty());
}

#else

// ---- permissions ------------------------------------------------------------------

mode_t mode_of(const fs::path &path)
{
    struct stat st;
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

TEST_F(OutputFile, ReplacedFileKeepsItsPermissions)
{
    // 0444 only for root, who may write it with `>` too.
    std::vector<mode_t> modes = {0600, 0640, 0755};
    if (geteuid() == 0)
        modes.push_back(0444);
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        put(dir / "lens.svg", "old");
        ASSERT_EQ(0, chmod((dir / "lens.svg").c_str(), mode));
        write_file_safely((dir / "lens.svg").string(), contents);
        EXPECT_EQ(mode, mode_of(dir / "lens.svg"));
        EXPECT_EQ(contents, read_all(dir / "lens.svg"));
    }
}

TEST_F(OutputFile, NewFileGetsTheUmasksPermissionsNotATemporarysOwnerOnly)
{
    const mode_t old_mask = umask(022);
    write_file_safely((dir / "lens.svg").string(), contents);
    umask(027);
    write_file_safely((dir / "other.svg").string(), contents);
    umask(old_mask);
    EXPECT_EQ(0644u, mode_of(dir / "lens.svg"));
    EXPECT_EQ(0640u, mode_of(dir / "other.svg"));
}

// ---- links ------------------------------------------------------------------------

TEST_F(OutputFile, LinkStaysALinkAndItsTargetIsWritten)
{
    fs::create_directory(dir / "pictures");
    put(dir / "pictures" / "lens.svg", "old");
    ASSERT_EQ(0, chmod((dir / "pictures" / "lens.svg").c_str(), 0640));
    fs::create_directory(dir / "here");
    // Relative, so it must be read from the link's own folder, not the current one.
    fs::create_symlink("../pictures/lens.svg", dir / "here" / "lens.svg");
    write_file_safely((dir / "here" / "lens.svg").string(), contents);
    EXPECT_TRUE(fs::is_symlink(dir / "here" / "lens.svg"));
    EXPECT_EQ(fs::path("../pictures/lens.svg"), fs::read_symlink(dir / "here" / "lens.svg"));
    EXPECT_EQ(contents, read_all(dir / "pictures" / "lens.svg"));
    EXPECT_EQ(0640u, mode_of(dir / "pictures" / "lens.svg"));
    EXPECT_EQ((std::set<std::string>{"lens.svg"}), names_in(dir / "pictures"));
    EXPECT_EQ((std::set<std::string>{"lens.svg"}), names_in(dir / "here"));
}

TEST_F(OutputFile, ChainOfLinksIsFollowedToTheEnd)
{
    put(dir / "real.svg", "old");
    fs::create_symlink(dir / "real.svg", dir / "second");
    fs::create_symlink("second", dir / "first");
    write_file_safely((dir / "first").string(), contents);
    EXPECT_TRUE(fs::is_symlink(dir / "first"));
    EXPECT_TRUE(fs::is_symlink(dir / "second"));
    EXPECT_EQ(contents, read_all(dir / "real.svg"));
}

TEST_F(OutputFile, DanglingLinkGetsItsTargetCreated)
{
    fs::create_symlink("made.svg", dir / "lens.svg");
    write_file_safely((dir / "lens.svg").string(), contents);
    EXPECT_TRUE(fs::is_symlink(dir / "lens.svg"));
    EXPECT_EQ(contents, read_all(dir / "made.svg"));
    EXPECT_EQ((std::set<std::string>{"lens.svg", "made.svg"}), names_in(dir));
}

TEST_F(OutputFile, LinkLoopIsAnErrorAndLeavesTheLinks)
{
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    const std::string message = error_writing(dir / "a", contents);
    EXPECT_NE(std::string::npos, message.find(std::strerror(ELOOP))) << message;
    EXPECT_EQ((std::set<std::string>{"a", "b"}), names_in(dir));
    EXPECT_TRUE(fs::is_symlink(dir / "a"));
}

// ---- devices and FIFOs: written as they are -----------------------------------

TEST(OutputFileDevice, DevNullIsWrittenAndStaysADevice)
{
    write_file_safely("/dev/null", contents);
    struct stat st;
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputFileDevice, FullDeviceIsAnErrorNamingIt)
{
    const std::string message = error_writing("/dev/full", contents);
    EXPECT_EQ("/dev/full: writing failed: " + std::string(std::strerror(ENOSPC)), message);
    struct stat st;
    ASSERT_EQ(0, stat("/dev/full", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(OutputFile, FifoIsWrittenToItsReaderAndStaysAFifo)
{
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string received;
    std::thread reader([&] { received = read_all(fifo); });
    write_file_safely(fifo.string(), contents);
    reader.join();
    EXPECT_EQ(contents, received);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ((std::set<std::string>{"pipe"}), names_in(dir));
}

// ---- a folder the writer may not write to -------------------------------------

// Runs write_file_safely in a child process without the right to write in
// dir: as root, as user nobody in a folder root owns; otherwise with dir's
// write permission taken away.  Returns the child's error message.
std::string error_writing_unprivileged(const fs::path &dir, const fs::path &path)
{
    if (geteuid() != 0)
        fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    int pipe_ends[2];
    EXPECT_EQ(0, pipe(pipe_ends));
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        const std::string message = error_writing(path, contents);
        const ssize_t written = write(pipe_ends[1], message.data(), message.size());
        _exit(written == static_cast<ssize_t>(message.size()) ? 0 : 4);
    }
    close(pipe_ends[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    return message;
}

TEST_F(OutputFile, UnwritableFolderIsAnErrorAndTheOldFileStays)
{
    ASSERT_EQ(0, chmod(dir.c_str(), 0755));
    put(dir / "lens.svg", "old");
    ASSERT_EQ(0, chmod((dir / "lens.svg").c_str(), 0666)); // the file itself is writable
    const std::string message = error_writing_unprivileged(dir, dir / "lens.svg");
    EXPECT_EQ((dir / "lens.svg").string() + ": cannot create a temporary file beside it: " +
                  std::strerror(EACCES),
              message);
    EXPECT_EQ("old", read_all(dir / "lens.svg"));
    EXPECT_EQ((std::set<std::string>{"lens.svg"}), names_in(dir));
}

// A read-only file in a folder its user may write: a rename over it would
// work, but the shell's `>` refuses it, and so does the writer.
TEST_F(OutputFile, AReadOnlyFileIsRefusedAsTheShellRefusesIt)
{
    if (geteuid() != 0) {
        put(dir / "lens.svg", "old");
        ASSERT_EQ(0, chmod((dir / "lens.svg").c_str(), 0444));
        EXPECT_EQ((dir / "lens.svg").string() + ": " + std::strerror(EACCES), error_writing(dir / "lens.svg", contents));
    } else {
        // As nobody, in a folder nobody may write to, a file nobody owns.
        ASSERT_EQ(0, chmod(dir.c_str(), 0777));
        put(dir / "lens.svg", "old");
        ASSERT_EQ(0, chown((dir / "lens.svg").c_str(), 65534, 65534));
        ASSERT_EQ(0, chmod((dir / "lens.svg").c_str(), 0444));
        EXPECT_EQ((dir / "lens.svg").string() + ": " + std::strerror(EACCES),
                  error_writing_unprivileged(dir, dir / "lens.svg"));
    }
    EXPECT_EQ("old", read_all(dir / "lens.svg"));
    EXPECT_EQ((std::set<std::string>{"lens.svg"}), names_in(dir));
}

#endif

} // namespace
