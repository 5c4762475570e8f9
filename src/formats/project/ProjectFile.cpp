#include "formats/project/ProjectFile.h"

#include "core/io/AllocationGuard.h"
#include "core/io/GuardedFileReader.h"
#include "core/text/JsonTextWriter.h"
#include "pictures/PictureLoader.h"
#include "formats/project/ProjectReader.h"
#include "core/text/Utf8Text.h"
#include "rig/RigPartFields.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
    using Field = RigPartFields::Field;
    using Kind = RigPartFields::Kind;

    /** A field the file keeps, with its key's length counted once. */
    struct SavedField
    {
        const Field* field;
        size_t keyLength;
    };

    /** The bone members, in the order they are written. */
    const std::vector<SavedField>& savedFields()
    {
        static const auto list = []
        {
            std::vector<SavedField> saved;

            for (const auto& field : RigPartFields::all())
            {
                // A picture lives in its own file beside the project.
                jassert (! (field.saved && field.kind == Kind::picture));

                if (field.saved)
                    saved.push_back ({ &field, std::strlen (field.key) });
            }

            return saved;
        }();

        return list;
    }

    void writeValue (JsonTextWriter& out, const Field& field, const RigPart& part)
    {
        switch (field.kind)
        {
            case Kind::text:      out.text (part.*field.text); break;
            case Kind::number:    out.number (part.*field.number); break;
            case Kind::integer:   out.integer (part.*field.integer); break;
            case Kind::direction: out.text (part.*field.integer == 0 ? "CW" : "CC"); break;
            case Kind::flag:      out.flag (part.*field.flag); break;
            case Kind::picture:   break;
        }
    }

    /** The reader's view of a file's bytes: UTF-16 with its mark converted,
        a UTF-8 mark skipped, and bytes that are not UTF-8 read as
        Windows-1252, as juce::File::loadFileAsString has always read them
        (but for its five undefined bytes, which it made BEL: they are the C1
        characters of their value). Plain UTF-8, by far the most common, is
        read where it lies, and so is UTF-8 with a broken sequence, which the
        reader repairs. */
    struct ProjectText
    {
        const char* bytes = nullptr;
        size_t size = 0;
        std::string converted;   // holds the text when it had to be converted
    };

    ProjectText projectTextOf (const void* data, size_t size)
    {
        ProjectText text;
        text.bytes = static_cast<const char*> (data);
        text.size = size;
        const auto* marks = static_cast<const juce::uint8*> (data);

        const auto utf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (marks)
                                         || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (marks));

        if (! utf16)
        {
            if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (marks))
            {
                text.bytes += 3;
                text.size -= 3;
            }

            // Only bytes that fit no UTF-8 sequence at all make it Windows-1252;
            // a sequence of UTF-8's build with a wrong value (an overlong form,
            // a surrogate, a code point past U+10FFFF) the reader repairs.
            if (Utf8Text::isClean (text.bytes, text.size) || Utf8Text::isBuiltAsUtf8 (text.bytes, text.size))
                return text;

            Utf8Text::appendWindows1252 (text.converted, text.bytes, text.size);
        }
        else
        {
            const auto decoded = juce::String::createStringFromData (data, (int) std::min (size, (size_t) std::numeric_limits<int>::max()));
            text.converted.assign (decoded.toRawUTF8(), decoded.getNumBytesAsUTF8());
        }

        text.bytes = text.converted.c_str();
        text.size = text.converted.size();
        return text;
    }

    /** The load with an allocation failure turned into a refusal: nothing of
        a half-read project is handed on. */
    template <typename Reading>
    ProjectFile::LoadResult readGuarded (Reading&& reading)
    {
        try
        {
            return reading();
        }
        catch (const std::bad_alloc&)
        {
            ProjectFile::LoadResult refused;
            refused.error = juce::String ("cannot be read: ") + AllocationGuard::outOfMemory;
            return refused;
        }
    }
}

juce::String ProjectFile::buildProjectJson (const juce::Array<RigPart>& parts)
{
    // Straight from the parts into the text, member by member as the field
    // description lists them; the room a bone takes is guessed from its names.
    size_t expected = 0;

    for (const auto& part : parts)
        expected += 620 + part.name.getNumBytesAsUTF8() + part.parent.getNumBytesAsUTF8();

    JsonTextWriter out (expected);

    for (const auto& part : parts)
    {
        out.beginBone();

        for (const auto& saved : savedFields())
        {
            out.key (saved.field->key, saved.keyLength);
            writeValue (out, *saved.field, part);
        }

        out.endBone();
    }

    return out.finish();
}

ProjectFile::LoadResult ProjectFile::parseProject (const juce::String& text)
{
    return readGuarded ([&]
    {
        // The bytes up to the terminating NUL: juce::String counts them slowly.
        const auto* utf8 = text.toRawUTF8();
        return ProjectReader::read (utf8, std::strlen (utf8));
    });
}

ProjectFile::LoadResult ProjectFile::parseProjectData (const void* data, size_t size)
{
    return readGuarded ([&]
    {
        const auto text = projectTextOf (data, size);
        return ProjectReader::read (text.bytes, text.size);
    });
}

ProjectFile::LoadResult ProjectFile::readProjectFile (const juce::File& file)
{
    // Opened without waiting and checked on the descriptor: a pipe or a
    // device named like a project is refused instead of hanging the reader,
    // and the read stops one byte past the cap whatever the file does.
    GuardedFileReader reader (file);
    juce::MemoryBlock bytes;
    const auto read = AllocationGuard::attempt ([&] { return reader.readAll (bytes, maximumFileSize); });

    if (read.failed())
    {
        LoadResult refused;

        if (reader.wasTooLarge())
            refused.error = "not valid JSON: " + read.getErrorMessage();
        else if (read.getErrorMessage() == AllocationGuard::outOfMemory)
            refused.error = juce::String ("cannot be read: ") + AllocationGuard::outOfMemory;
        else
            refused.error = read.getErrorMessage();

        return refused;
    }

    return parseProjectData (bytes.getData(), bytes.getSize());
}

juce::File ProjectFile::pictureFileFor (const juce::File& projectFolder, const juce::String& partName)
{
    // A name comes from the project file, so it must not reach out of the
    // folder: getChildFile would follow "../", "/" and "~". A backslash is an
    // ordinary character of a name on this system.
    if (projectFolder == juce::File() || partName.containsChar (juce::File::getSeparatorChar())
        || partName.containsChar ('/') || partName.startsWithChar ('~'))
        return {};

    const auto picture = projectFolder.getChildFile (partName + ".png");

    if (picture.getParentDirectory() != projectFolder)
        return {};

    return picture;
}

juce::StringArray ProjectFile::attachPictures (juce::Array<RigPart>& parts, const juce::File& projectFolder)
{
    PictureLoader pictures;
    juce::StringArray refusals;

    // Parts of one name share one look-up as well, so a name that many parts
    // carry costs one open, not one each.
    std::map<juce::String, PictureDecoder::Outcome> byName;

    for (auto& part : parts)
    {
        part.image = {};
        auto known = byName.find (part.name);

        if (known == byName.end())
        {
            const auto picture = pictureFileFor (projectFolder, part.name);
            PictureDecoder::Outcome outcome;

            if (picture != juce::File())
            {
                outcome = pictures.load (picture);

                if (outcome.verdict == PictureDecoder::Verdict::refused)
                    refusals.add ("picture " + JsonTextWriter::quote (picture.getFileName()) + " " + outcome.reason);
            }

            known = byName.emplace (part.name, outcome).first;
        }

        part.image = known->second.image;
    }

    return refusals;
}
