/*
 * Checks how a name or an open descriptor is sorted into plain file, folder, other or missing. A
 * scratch folder gets one thing of each sort, and a table states the kind expected with links
 * followed and not followed. The same table is run by full path and by name inside an open folder,
 * so both ways have to agree.
 */
#include "core/io/PlainFile.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Kind = PlainFile::Kind;
    using Links = PlainFile::Links;

    /** A folder holding one of each thing a name can stand for. */
    struct Things
    {
        // The link targets are relative, so they are looked up in the scratch folder. "nowhere" is
        // not created, which leaves that link dangling.
        Things()
        {
            scratch.file ("plain").replaceWithText ("x");
            scratch.file ("folder").createDirectory();
            ::mkfifo (scratch.file ("pipe").getFullPathName().toRawUTF8(), 0600);
            ::symlink ("plain", scratch.file ("linkToPlain").getFullPathName().toRawUTF8());
            ::symlink ("folder", scratch.file ("linkToFolder").getFullPathName().toRawUTF8());
            ::symlink ("nowhere", scratch.file ("danglingLink").getFullPathName().toRawUTF8());
        }

        kmtest::ScratchFolder scratch;
    };

    struct Row
    {
        const char* name;
        Kind followed, notFollowed;
    };

    // Following a link gives the kind of what it points to, or missing if nothing is there. Not
    // following it gives other, even for a link to a plain file.
    const Row rows[] = {
        { "plain",        Kind::plainFile, Kind::plainFile },
        { "folder",       Kind::folder,    Kind::folder },
        { "pipe",         Kind::other,     Kind::other },
        { "linkToPlain",  Kind::plainFile, Kind::other },
        { "linkToFolder", Kind::folder,    Kind::other },
        { "danglingLink", Kind::missing,   Kind::other },
        { "missing",      Kind::missing,   Kind::missing },
    };
}

TEST (PlainFile, EachKindOfNameByPathAndInAnOpenFolderWithLinksFollowedOrNot)
{
    Things things;
    const auto folder = ::open (things.scratch.get().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (folder, 0);

    for (const auto& row : rows)
    {
        const auto file = things.scratch.file (row.name);
        EXPECT_EQ (PlainFile::kindAt (file, Links::follow), row.followed) << row.name;
        EXPECT_EQ (PlainFile::kindAt (file, Links::notFollowed), row.notFollowed) << row.name;
        EXPECT_EQ (PlainFile::kindIn (folder, row.name, Links::follow), row.followed) << row.name;
        EXPECT_EQ (PlainFile::kindIn (folder, row.name, Links::notFollowed), row.notFollowed) << row.name;
        EXPECT_EQ (PlainFile::isPlainFile (file, Links::follow), row.followed == Kind::plainFile) << row.name;
    }

    ::close (folder);
}

TEST (PlainFile, AnOpenDescriptorIsCheckedAndWhatStatFoundIsHandedBack)
{
    Things things;
    const auto plain = ::open (things.scratch.file ("plain").getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    // Without O_NONBLOCK, opening a pipe for reading would wait until some process opened it for
    // writing, and the test would hang.
    const auto pipe = ::open (things.scratch.file ("pipe").getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE (plain, 0);
    ASSERT_GE (pipe, 0);

    // Filled by the call below; the size of 1 is the single "x" written to the file.
    struct stat info {};
    EXPECT_EQ (PlainFile::kindOf (plain, &info), Kind::plainFile);
    EXPECT_EQ (info.st_size, 1);
    EXPECT_EQ (PlainFile::kindOf (pipe), Kind::other);
    ::close (plain);
    ::close (pipe);
    // The number no longer names an open file, so the stat call fails and the answer is missing.
    // Nothing may be opened between the close and this line, as it could be given the same number.
    EXPECT_EQ (PlainFile::kindOf (plain), Kind::missing);
}
