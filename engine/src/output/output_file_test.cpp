#include "output/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/output_places.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"
#include "text_helpers.h"

namespace orvasta {
namespace {

using sestral::test::BodyChecks;
using sestral::test::fileExists;
using sestral::test::readFile;
using sestral::test::SmallDisk;
using sestral::test::TempDir;
using sestral::test::writeFile;

// The names in a folder that begin with the prefix.
std::vector<std::string> namesIn(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string_view(e->d_name).starts_with(prefix)) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// What a reader of the name sees of the file besides its bytes: what the name itself is, and
// the file it leads to with its owner, group, mode, links and extended attributes (an ACL
// among them).
struct Look {
    mode_t nameType = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    std::map<std::string, std::string> attributes;

    static Look of(const std::string& path) {
        Look look;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) look.nameType = st.st_mode & S_IFMT;
        if (::stat(path.c_str(), &st) != 0) return look;
        look.inode = st.st_ino;
        look.owner = st.st_uid;
        look.group = st.st_gid;
        look.mode = st.st_mode & 07777;
        look.links = st.st_nlink;
        char names[4096];
        const ssize_t n = ::listxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < n;) {
            const std::string name(names + at);
            at += static_cast<ssize_t>(name.size()) + 1;
            char value[4096];
            const ssize_t v = ::getxattr(path.c_str(), name.c_str(), value, sizeof value);
            look.attributes[name] = std::string(value, static_cast<std::size_t>(v > 0 ? v : 0));
        }
        return look;
    }
};

// An access ACL in the kernel's form: the owner rw, user 4242 r, the group r, mask r, others
// nothing (the file's mode then reads 0640).
std::string aclGivingUser4242Reading() {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2, none = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, none}, {0x02, 4, 4242}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}};
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

// An output's folder, the run's own and one more, and the output named in the first.
struct OutputFolders {
    // Writes the content as a run does and puts it in place; why says what went wrong.
    bool writeAndCommit(const std::string& content, std::string& why,
                        const OutputFileSystem& fileSystem = OutputFileSystem::system()) {
        int error = 0;
        const auto file = OutputFile::create(target, own.path(), error, fileSystem);
        if (!file) {
            why = std::strerror(error);
            return false;
        }
        file->write(content);
        file->close();
        if (file->failed()) {
            why = "not written whole";
            return false;
        }
        return file->commit(why);
    }

    // The temporary files of the output in its folder and in the run's own.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> left = namesIn(dir.path(), ".report.htm.~");
        for (const std::string& name : namesIn(own.path(), ".report.htm.~")) left.push_back("own/" + name);
        return left;
    }

    TempDir dir, own, elsewhere;
    std::string target = dir.file("report.htm");
};

class OutputFileTest : public ::testing::Test, protected OutputFolders {};

// What stands at the name decides how the content gets there: a plain file of the user's
// (its group, ACL and extended attributes carried over) is replaced by a rename; a link, a
// file with two links or another user's file gets the bytes written into it. Either way the
// name leads to a file that looks as it did, but for its bytes (and its inode when renamed).
// The same where /proc is not mounted (a chroot, a bare container).
TEST_F(OutputFileTest, TheFileAtTheNameKeepsAllButItsBytes) {
    struct Case {
        const char* what;
        // Makes it at the target; false when this process may not.
        std::function<bool(OutputFolders&)> make;
        bool renamed;
    };
    const auto file = [](OutputFolders& t) {
        writeFile(t.target, "old report");
        return ::chmod(t.target.c_str(), 0604) == 0;
    };
    const Case cases[] = {
        {"a file of the user's", file, true},
        {"a file of the user's in another group",
         [&](OutputFolders& t) { return file(t) && ::chown(t.target.c_str(), static_cast<uid_t>(-1), 4242) == 0; }, true},
        {"a file with an ACL and an extended attribute",
         [&](OutputFolders& t) {
             const std::string acl = aclGivingUser4242Reading();
             return file(t) && ::setxattr(t.target.c_str(), "user.origin", "web team", 8, 0) == 0 &&
                    ::setxattr(t.target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
         },
         true},
        {"a link to a file in another folder",
         [](OutputFolders& t) {
             writeFile(t.elsewhere.file("page.htm"), "old report");
             return ::symlink(t.elsewhere.file("page.htm").c_str(), t.target.c_str()) == 0;
         },
         false},
        {"a file with a second link",
         [&](OutputFolders& t) { return file(t) && ::link(t.target.c_str(), t.elsewhere.file("second").c_str()) == 0; },
         false},
        {"another user's file",
         [&](OutputFolders& t) { return file(t) && ::chown(t.target.c_str(), test::kOtherUser, test::kOtherGroup) == 0; },
         false},
    };
    const auto tryCase = [](const Case& c) {
        SCOPED_TRACE(c.what);
        OutputFolders t;
        if (!c.make(t)) {
            std::printf("  not tried here (%s): %s\n", std::strerror(errno), c.what);
            return;
        }
        const Look before = Look::of(t.target);
        std::string why;
        ASSERT_TRUE(t.writeAndCommit("new report", why)) << why;
        EXPECT_EQ(readFile(t.target), "new report");
        Look after = Look::of(t.target);
        EXPECT_EQ(after.inode != before.inode, c.renamed);
        after.inode = before.inode;
        EXPECT_EQ(after.nameType, before.nameType);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.group, before.group);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.links, before.links);
        EXPECT_EQ(after.attributes, before.attributes);
        EXPECT_EQ(t.temporaries(), std::vector<std::string>{});
    };
    for (const Case& c : cases) tryCase(c);
    const int withoutProc = test::exitCodeWithoutProc([&] {
        SCOPED_TRACE("without /proc");
        for (const Case& c : cases) tryCase(c);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (withoutProc == test::kNotPermittedHere)
        std::printf("  not tried here: /proc cannot be unmounted in a namespace of the test's own\n");
    else
        EXPECT_EQ(withoutProc, 0) << "without /proc";
}

// A link at the name that leads to no file yet (a deployment's first run) is written as a
// plain open writes it: the file it names is made and the link stays. The open would refuse
// only when that file's folder cannot take it, and so does the start.
TEST_F(OutputFileTest, ALinkToAFileNotThereYetGetsItMade) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links;  // where, what it holds (in the test's folder)
        const char* made;                                      // null: not started
        int error;
    };
    const Case cases[] = {
        {"a link to a file in an empty folder", {{"web/report.htm", "../site/page.htm"}}, "site/page.htm", 0},
        {"a link to a link to a file not there",
         {{"web/report.htm", "../hop"}, {"hop", "site/page.htm"}},
         "site/page.htm",
         0},
        {"a link into a folder that is not there", {{"web/report.htm", "../site/none/page.htm"}}, nullptr, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir folder;
        ASSERT_EQ(::mkdir(folder.file("web").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(folder.file("site").c_str(), 0755), 0);
        for (const auto& [at, to] : c.links) ASSERT_EQ(::symlink(to, folder.file(at).c_str()), 0);
        target = folder.file("web/report.htm");
        std::string why;
        const bool written = writeAndCommit("new report", why);
        if (c.made) {
            ASSERT_TRUE(written) << why;
            EXPECT_EQ(readFile(folder.file(c.made)), "new report");
            EXPECT_EQ(Look::of(target).nameType, S_IFLNK);
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(why, std::strerror(c.error));
        }
        EXPECT_EQ(namesIn(folder.file("web"), ".report.htm.~"), std::vector<std::string>{});
        EXPECT_EQ(namesIn(own.path(), ".report.htm.~"), std::vector<std::string>{});
    }
}

// Whether a run that does not put its output in place leaves a previous file at the name: a
// link counts by what it led to when the output was started.
TEST_F(OutputFileTest, AnOutputKnowsWhetherAFileStoodAtItsName) {
    struct Case {
        const char* what;
        std::function<void(OutputFolders&)> make;
        bool previous;
    };
    const Case cases[] = {
        {"nothing", [](OutputFolders&) {}, false},
        {"a file", [](OutputFolders& t) { writeFile(t.target, "old report"); }, true},
        {"a link to a file",
         [](OutputFolders& t) {
             writeFile(t.elsewhere.file("page.htm"), "old report");
             ::symlink(t.elsewhere.file("page.htm").c_str(), t.target.c_str());
         },
         true},
        {"a link to no file", [](OutputFolders& t) { ::symlink(t.elsewhere.file("page.htm").c_str(), t.target.c_str()); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputFolders t;
        c.make(t);
        int error = 0;
        const auto file = OutputFile::create(t.target, t.own.path(), error);
        ASSERT_TRUE(file) << std::strerror(error);
        EXPECT_EQ(file->hadPrevious(), c.previous);
    }
}

// Something another process puts at the output's name during the run (here a link to a file
// of the user's) gets nothing written through it: a name that was absent or held the user's
// file is renamed over, which replaces the link; where that cannot be done, and for an output
// that is written into, the output is not put in place and says why.
TEST_F(OutputFileTest, WhatIsPutAtTheNameDuringTheRunGetsNothingWrittenThroughIt) {
    struct Case {
        const char* what;
        std::function<void(OutputFolders&)> start;
        int renameError;
        bool plantedAsRenamed;  // else before the end of the run
        bool putInPlace;
    };
    const auto absent = [](OutputFolders&) {};
    const auto usersFile = [](OutputFolders& t) { writeFile(t.target, "old report"); };
    const Case cases[] = {
        {"a name that was absent", absent, 0, false, true},
        {"a name that was absent, the rename refused", absent, EXDEV, false, false},
        {"a name that was absent, the link made at the rename", absent, EXDEV, true, false},
        {"the user's file", usersFile, 0, false, true},
        {"the user's file, the rename refused", usersFile, EXDEV, false, false},
        {"a link to a page",
         [](OutputFolders& t) {
             writeFile(t.elsewhere.file("page.htm"), "old report");
             ::symlink(t.elsewhere.file("page.htm").c_str(), t.target.c_str());
         },
         0, false, false},
        {"a page with a second link",
         [&](OutputFolders& t) {
             usersFile(t);
             ::link(t.target.c_str(), t.elsewhere.file("second").c_str());
         },
         0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputFolders t;
        c.start(t);
        const std::string secret = t.elsewhere.file("secret");
        writeFile(secret, "the user's own");
        const auto plant = [&] {
            ::unlink(t.target.c_str());
            ::symlink(secret.c_str(), t.target.c_str());
        };
        const test::RefusingFileSystem fileSystem(0, c.renameError,
                                                  c.plantedAsRenamed ? plant : std::function<void()>());
        int error = 0;
        const auto file = OutputFile::create(t.target, t.own.path(), error, fileSystem);
        ASSERT_NE(file, nullptr) << std::strerror(error);
        file->write("new report");
        file->close();
        if (!c.plantedAsRenamed) plant();
        std::string why;
        EXPECT_EQ(file->commit(why), c.putInPlace) << why;
        EXPECT_EQ(readFile(secret), "the user's own");
        if (c.putInPlace) {
            EXPECT_EQ(Look::of(t.target).nameType, S_IFREG);
            EXPECT_EQ(readFile(t.target), "new report");
        } else {
            EXPECT_EQ(Look::of(t.target).nameType, S_IFLNK);
            EXPECT_NE(why, "");
        }
        const std::string page = t.elsewhere.file("page.htm");
        EXPECT_TRUE(!fileExists(page) || readFile(page) == "old report") << "the page the link led to";
        EXPECT_EQ(t.temporaries(), std::vector<std::string>{});
    }
}

// A new output gets the mode of a plain create (0666 less the umask), not a temporary file's.
TEST_F(OutputFileTest, ANewOutputHasThePlainCreatesMode) {
    const mode_t umask = ::umask(027);
    std::string why;
    const bool written = writeAndCommit("new report", why);
    ::umask(umask);
    ASSERT_TRUE(written) << why;
    EXPECT_EQ(Look::of(target).mode, 0640u);
}

// A FIFO or a device at the name gets the bytes and stays what it is; a FIFO that no program
// reads is refused at once, not waited for.
TEST_F(OutputFileTest, AFifoOrADeviceGetsTheBytesAndStaysWhatItIs) {
    const std::string big(300 * 1024, 'x');  // more than a FIFO holds
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    {
        test::FifoReader reader(target);
        ASSERT_TRUE(reader.reading());
        std::string why;
        EXPECT_TRUE(writeAndCommit(big, why)) << why;
        EXPECT_EQ(reader.bytes(), big);
    }
    std::string why;
    EXPECT_FALSE(writeAndCommit("nobody reads this", why));
    EXPECT_EQ(why, "it is a FIFO that no program reads");
    EXPECT_TRUE(S_ISFIFO(Look::of(target).nameType));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});

    // A null device of the test's own (the machine's stays out of reach).
    ::unlink(target.c_str());
    if (::mknod(target.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        std::printf("  no device made here (%s)\n", std::strerror(errno));
        return;
    }
    EXPECT_TRUE(writeAndCommit("into the device", why)) << why;
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});

    // A device that takes no byte (a full device): nothing could be reserved, so the warning
    // says what the device may be left with.
    ::unlink(target.c_str());
    ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    EXPECT_FALSE(writeAndCommit("into the full device", why));
    EXPECT_EQ(why, std::string(std::strerror(ENOSPC)) + "; it may be left cut short");
}

// A page with a second link, written into, on a disk with room for a new report once but not
// twice: the new report is put in place whole; when the disk then has no room for the next
// one, the page keeps the last report whole and the failure says only why.
TEST_F(OutputFileTest, AFileWrittenIntoOnANearlyFullDiskIsLeftWhole) {
    std::string whyNot;
    const auto result = SmallDisk::run(
        600,
        [&](const std::string& disk, const auto& report) {
            BodyChecks check(report);
            target = disk + "/report.htm";
            writeFile(target, std::string(200 * 1024, 'o'));
            check(::link(target.c_str(), (disk + "/second.htm").c_str()) == 0, "a second link is made");
            const std::string fits(383 * 1024, 'n'), tooBig(500 * 1024, 'z');
            std::string why;
            const bool fitted = writeAndCommit(fits, why);
            check(fitted, "the report with room is put in place: " + why);
            check(readFile(target) == fits, "the page is the new report whole");
            check(SmallDisk::resize(disk, 400), "the disk is made nearly full");
            const bool refused = !writeAndCommit(tooBig, why);
            check(refused && why == std::strerror(ENOSPC),
                  "the report without room is refused before it begins: " + why);
            check(readFile(target) == fits, "the page is the last report whole");
            check(Look::of(target).links == 2, "the page keeps its second link");
            return check.exitCode();
        },
        whyNot);
    if (!result) GTEST_SKIP() << whyNot;
    EXPECT_EQ(result->exitCode, 0) << result->report;
}

// When the temporary file cannot be made beside the output, or the rename over it is refused,
// the content is copied into the file there: its inode stays and no temporary file is left.
TEST_F(OutputFileTest, ARefusedTemporaryFileOrRenameFallsBackToWritingIntoTheFile) {
    struct Case {
        int createError, renameError;
    };
    for (const Case c : {Case{EACCES, 0}, Case{0, EACCES}, Case{0, EBUSY}, Case{0, EXDEV}}) {
        SCOPED_TRACE("create " + std::string(c.createError ? std::strerror(c.createError) : "made") + ", rename " +
                     (c.renameError ? std::strerror(c.renameError) : "done"));
        writeFile(target, "old report");
        const Look before = Look::of(target);
        const test::RefusingFileSystem refusing(c.createError, c.renameError);
        std::string why;
        ASSERT_TRUE(writeAndCommit("new report", why, refusing)) << why;
        EXPECT_EQ(readFile(target), "new report");
        EXPECT_EQ(Look::of(target).inode, before.inode);
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

// A page of the user's in a folder that only root may write (one way to hand one user one
// page): written, by the user, into the file there. A page that is not there yet (also behind
// a link), or that the user may not write, cannot be written: the output cannot be started,
// and says why.
TEST_F(OutputFileTest, APageOfTheUsersInAFolderTheUserMayNotWrite) {
    ::chmod(dir.path().c_str(), 0755);
    ::chown(own.path().c_str(), test::kOtherUser, test::kOtherGroup);
    writeFile(target, "old page");
    ::chown(target.c_str(), test::kOtherUser, test::kOtherGroup);
    writeFile(dir.file("root.htm"), "root's page");
    ASSERT_EQ(::symlink("missing.htm", dir.file("link.htm").c_str()), 0);
    const int code = test::exitCodeAsOtherUser([&] {
        std::string why;
        if (!writeAndCommit("new page", why)) return 1;
        for (const char* name : {"missing.htm", "root.htm", "link.htm"}) {
            int error = 0;
            if (OutputFile::create(dir.file(name), own.path(), error) || error != EACCES) return 2;
        }
        return 0;
    });
    if (code == test::kNotPermittedHere) GTEST_SKIP() << "this test process may not take another user";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(target), "new page");
    EXPECT_EQ(Look::of(target).owner, test::kOtherUser);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// A single file bind-mounted at the name (a container's volume) cannot be renamed over
// (EBUSY): the bytes go through the mount into the file it shows.
TEST_F(OutputFileTest, ABindMountedFileGetsTheBytesThroughTheMount) {
    writeFile(target, "old report");
    const std::string volume = elsewhere.file("volume.htm");
    writeFile(volume, "old volume");
    const int code = test::exitCodeWithBindMount(volume, target, [&] {
        std::string why;
        return writeAndCommit("new report", why) && readFile(target) == "new report" ? 0 : 1;
    });
    if (code == test::kNotPermittedHere) GTEST_SKIP() << "mounts are not permitted here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(volume), "new report");
    EXPECT_EQ(readFile(target), "old report") << "outside the child the mount never was";
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// Temporary names have a random part. Starting an output removes the temporary files of that
// output that a killed run left, in its folder and the run's own: those of the current form
// that no process holds, and those of an earlier release's unlocked form once a day old.
// Files held by a running run, other users' and other outputs', and the user's own files
// that only begin like one (notes, an editor's numbered backup) stay.
TEST_F(OutputFileTest, StartingAnOutputRemovesTheUnheldTemporaryFilesOfKilledRuns) {
    const std::vector<std::string> removed = {".report.htm.~4242-0", ".report.htm.~Zq81kPw0aXcd"};
    std::vector<std::string> kept = {".report.htm.~4242-1",  // an earlier release's run may still write it
                                     ".report.htm.~notes", ".report.htm.~1~", ".report.htm.~Zq81kPw0aXcd~",
                                     ".report.htm.~Hq3mZt7uVw9x"};
    for (const std::string& name : removed) writeFile(dir.file(name), "half a page");
    for (const std::string& name : kept) writeFile(dir.file(name), "the user's own");
    ASSERT_TRUE(test::leftADayAgo(dir.file(removed[0])));
    writeFile(own.file(".report.htm.~Rt5nXw2yQm7e"), "half a page");
    writeFile(dir.file(".other.htm.~Rt5nXw2yQm7e"), "another output's");
    const int held = ::open(dir.file(".report.htm.~Hq3mZt7uVw9x").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    writeFile(dir.file(".report.htm.~Ot5nXw2yQm7e"), "another user's");
    if (::chown(dir.file(".report.htm.~Ot5nXw2yQm7e").c_str(), test::kOtherUser, test::kOtherGroup) == 0)
        kept.push_back(".report.htm.~Ot5nXw2yQm7e");

    int error = 0;
    const auto first = OutputFile::create(target, own.path(), error);
    ASSERT_NE(first, nullptr) << std::strerror(error);
    const auto second = OutputFile::create(target, own.path(), error);
    ASSERT_NE(second, nullptr) << std::strerror(error);
    ::close(held);

    std::vector<std::string> expected = kept;
    expected.push_back(sestral::PathFileName(first->temporaryPath()));
    expected.push_back(sestral::PathFileName(second->temporaryPath()));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> now = namesIn(dir.path(), ".report.htm.~");
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, expected);
    EXPECT_EQ(namesIn(own.path(), ".report.htm.~"), std::vector<std::string>{});
    EXPECT_EQ(namesIn(dir.path(), ".other.htm.~").size(), 1u);
    const std::string name = sestral::PathFileName(first->temporaryPath());
    EXPECT_EQ(name.size(), std::string(".report.htm.~").size() + 12) << name;
    EXPECT_NE(first->temporaryPath(), second->temporaryPath());
}

// An output dropped before it is put in place leaves the file as it was; one put in place
// keeps its own copy for what reads it afterwards, whatever becomes of the name.
TEST_F(OutputFileTest, TheRunsOwnCopyIsWhatIsReadAfterwards) {
    for (int renameError : {0, EXDEV}) {
        SCOPED_TRACE(renameError ? "written into the file" : "renamed into place");
        writeFile(target, "old report");
        const test::RefusingFileSystem fileSystem(0, renameError);
        int error = 0;
        {
            auto dropped = OutputFile::create(target, own.path(), error, fileSystem);
            ASSERT_NE(dropped, nullptr);
            dropped->write("cancelled report");
            dropped->close();
        }
        EXPECT_EQ(readFile(target), "old report");
        EXPECT_EQ(temporaries(), std::vector<std::string>{});

        auto file = OutputFile::create(target, own.path(), error, fileSystem);
        ASSERT_NE(file, nullptr);
        file->write("draft");
        file->close();
        ASSERT_TRUE(file->rewrite("new report"));
        std::string why;
        ASSERT_TRUE(file->commit(why)) << why;
        ::unlink(target.c_str());
        writeFile(target, "someone else's");
        std::string bytes;
        ASSERT_TRUE(file->read(bytes));
        EXPECT_EQ(bytes, "new report");
    }
}

}  // namespace
}  // namespace orvasta
