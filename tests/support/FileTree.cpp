/*
 * Walks a directory tree depth first and reduces it to lines of text a test can compare. One
 * recursive walk does the visiting; the two public functions differ only in the visitor they pass
 * it, one describing each entry, the other keeping the plain files with open mode bits.
 */
#include "support/FileTree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    template <typename Visit>
    void walk (const juce::File& file, const juce::String& relative, Visit&& visit)
    {
        struct stat info {};

        // lstat reports a link itself, not its target, so a link to a folder fails S_ISDIR below
        // and the walk cannot loop through it. An entry that cannot be read is skipped silently.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return;

        visit (file, relative, info);

        if (! S_ISDIR (info.st_mode))
            return;

        auto* listing = ::opendir (file.getFullPathName().toRawUTF8());

        if (listing == nullptr)
            return;

        juce::StringArray names;

        while (const auto* entry = ::readdir (listing))
            names.add (juce::String::fromUTF8 (entry->d_name));

        ::closedir (listing);
        names.removeString (".");
        names.removeString ("..");

        for (const auto& name : names)
            walk (file.getChildFile (name), relative + "/" + name, visit);
    }
}

juce::StringArray kmtest::treeOf (const juce::File& start)
{
    juce::StringArray lines;

    walk (start, ".", [&] (const juce::File& file, const juce::String& relative, const struct stat& info)
    {
        auto line = relative + " " + juce::String::formatted ("%o", (unsigned) info.st_mode);

        if (S_ISREG (info.st_mode))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            auto hash = (juce::uint64) 14695981039346656037ull;

            // FNV-1a over the bytes, so a changed byte shows even when the size stays equal.
            for (size_t i = 0; i < bytes.getSize(); ++i)
                hash = (hash ^ (juce::uint8) bytes[i]) * 1099511628211ull;

            line << " " << juce::String::toHexString ((juce::int64) hash) << "/" << (int) bytes.getSize();
        }
        else if (S_ISLNK (info.st_mode))
        {
            line << " -> " << file.getLinkedTarget().getFullPathName();
        }

        lines.add (line);
    });

    // readdir gives no fixed order; sorting makes two listings comparable.
    lines.sort (false);
    return lines;
}

juce::StringArray kmtest::filesOpenToOthers (const juce::File& folder)
{
    juce::StringArray open;

    walk (folder, ".", [&] (const juce::File&, const juce::String& relative, const struct stat& info)
    {
        if (S_ISREG (info.st_mode) && (info.st_mode & 077) != 0)
            open.add (relative + juce::String::formatted (" (mode 0%o)", (unsigned) (info.st_mode & 0777)));
    });

    return open;
}
