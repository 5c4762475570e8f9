/*
 * Rebuilds a project from a recovery copy: the manifest is parsed and its members checked, the
 * project text it names is verified and parsed, the manifest's state for each part is laid over
 * the parsed parts, and pictures are loaded last. Until the pictures, any failure gives a refused
 * outcome with nothing filled in; from there on, a picture that cannot be loaded is only counted.
 * Manifest entries and parsed parts are matched by index, so their order and number must agree.
 */
#include "session/RecoveryCopyReader.h"

#include "core/io/StateDirectory.h"
#include "core/text/JsonReader.h"
#include "formats/project/ProjectFile.h"
#include "pictures/PictureDecoder.h"
#include "session/RecoveryCopyNames.h"

#include <cmath>
#include <limits>
#include <map>

namespace
{
    using Names = RecoveryCopyNames;

    // Booleans and numeric strings are refused here, although a var would convert them to a number
    // without complaint.
    bool isNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    /** A float from the manifest; false for anything a float cannot hold. */
    bool readFloat (const juce::var& value, float& result)
    {
        if (! isNumber (value))
            return false;

        const auto d = static_cast<double> (value);

        // Checked before narrowing, as converting a double beyond float's range is undefined: 1e39
        // is refused, and result keeps its old value.
        if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
            return false;

        result = (float) d;
        return true;
    }

    // The name may be joined to the project folder to form a file path, so it must not be able to
    // lead out of that folder.
    bool isPlainFileName (const juce::String& name)
    {
        return name.isNotEmpty() && name.length() <= 255 && ! name.containsAnyOf ("/\\") && name != "." && name != ".."
            && ! name.containsChar (0);
    }
}

bool RecoveryCopyReader::readManifest (const StateDirectory& copy, juce::var& root)
{
    juce::MemoryBlock bytes;
    // Cleared first, so that a failed read does not leave the caller an earlier manifest.
    root = juce::var();

    if (! copy.readFile (Names::manifest, JsonReader::maximumFileSize, bytes))
        return false;

    return JsonReader::parse (bytes.getData(), bytes.getSize(), root).wasOk();
}

RecoveredCopy RecoveryCopyReader::read (const juce::File& copyFolder, PictureSources& sources)
{
    StateDirectory copy;

    if (StateDirectory::open (copyFolder, false, copy).failed())
    {
        RecoveredCopy damaged;
        damaged.outcome = FileOutcome::refused (FileOutcome::Operation::restore, copyFolder, FileOutcome::Reason::recoveryDamaged);
        return damaged;
    }

    return read (copy, &sources);
}

// With sources null the copy is checked and its parts are returned, but no picture is read.
RecoveredCopy RecoveryCopyReader::read (const StateDirectory& copy, PictureSources* sources)
{
    RecoveredCopy recovered;
    recovered.outcome = FileOutcome::refused (FileOutcome::Operation::restore, copy.getPath(), FileOutcome::Reason::recoveryDamaged);
    // Taken while every other field still has its default, so each early return hands back the
    // refusal and no half-read data.
    const auto damaged = recovered;

    juce::var root;

    if (! readManifest (copy, root))
        return damaged;

    const auto* manifest = root.getDynamicObject();

    if (manifest == nullptr)
        return damaged;

    // A missing member comes back as a void var, which the type checks below refuse unless they
    // allow for it.
    const auto member = [manifest] (const char* key) { return manifest->getProperty (key); };

    // A copy from a newer version may mean things this one cannot tell.
    const auto format = member ("format");

    // Only a whole number counts: a format written as 1.0 parses as a double and is refused, as is
    // a missing one.
    if (! (format.isInt() || format.isInt64()) || (juce::int64) format != formatVersion)
        return damaged;

    const auto name = member ("projectName");
    const auto folder = member ("projectFolder");
    const auto path = member ("projectPath");   // missing in copies of older versions
    const auto ikModeOn = member ("ikModeOn");
    const auto ikDirection = member ("ikDirection");
    const auto projectFile = member ("projectFile").toString();
    const auto projectBytes = member ("projectBytes");
    const auto projectHash = member ("projectHash");
    const auto* states = member ("parts").getArray();

    // All members are checked before any is used. The project path alone may be missing or empty.
    // Requiring a generation in projectFile also limits the file opened next to a project-N.kmx
    // name directly in the copy.
    if (! name.isString() || ! isPlainFileName (name.toString())
        || ! folder.isString() || ! juce::File::isAbsolutePath (folder.toString())
        || ! (path.isVoid() || (path.isString() && (path.toString().isEmpty() || juce::File::isAbsolutePath (path.toString()))))
        || ! ikModeOn.isBool() || ! ikDirection.isInt() || ((int) ikDirection != 0 && (int) ikDirection != 1)
        || Names::generationOf (projectFile) < 0 || ! (projectBytes.isInt() || projectBytes.isInt64()) || ! projectHash.isString()
        || states == nullptr)
        return damaged;

    // The text must be the whole text that was written: a truncated or
    // swapped file is damaged, however well it parses.
    juce::MemoryBlock textBytes;

    if (! copy.readFile (projectFile, JsonReader::maximumFileSize, textBytes)
        || (juce::int64) textBytes.getSize() != (juce::int64) projectBytes
        || Names::textHash (textBytes.getData(), textBytes.getSize()) != projectHash.toString())
        return damaged;

    // The project reader every project file goes through, on the bytes checked.
    // JUCE's decoding reads a byte past the text in some cases (a text of
    // just a byte-order mark): the block gets zeros past its end first.
    const auto textSize = textBytes.getSize();
    // textSize was taken before the block grows, so the four added zeros do not become part of the
    // text.
    textBytes.ensureSize (textSize + 4, true);
    const auto text = juce::String::createStringFromData (textBytes.getData(), (int) textSize);
    auto loaded = ProjectFile::parseProject (text);

    // The counts must match, since the loop below pairs state i with part i.
    if (! loaded.parsed || ! loaded.hasBonesArray || loaded.parts.size() != states->size())
        return damaged;

    juce::StringArray keys;

    for (int i = 0; i < states->size(); ++i)
    {
        const auto* state = states->getReference (i).getDynamicObject();

        if (state == nullptr)
            return damaged;

        const auto key = state->getProperty ("picture");
        const auto visible = state->getProperty ("visible");
        // Values go straight into the parsed part; if a later check fails, the whole of loaded is
        // dropped, so a partly changed part is never returned.
        auto& part = loaded.parts.getReference (i);

        // An empty key means a part without a picture. Any other must have the key's shape,
        // because it becomes a file name further down.
        if (! key.isString() || (key.toString().isNotEmpty() && ! Names::isPictureKey (key.toString())) || ! visible.isBool()
            || ! readFloat (state->getProperty ("ikBaseX"), part.ikBaseX)
            || ! readFloat (state->getProperty ("ikBaseY"), part.ikBaseY))
            return damaged;

        part.visible = (bool) visible;
        // Added for empty keys too, which keeps keys[i] in step with part i.
        keys.add (key.toString());
    }

    recovered.projectText = text;
    recovered.projectName = name.toString();
    recovered.projectFolder = juce::File (folder.toString());
    recovered.projectFile = path.toString().isNotEmpty() ? juce::File (path.toString()) : juce::File();
    recovered.ikModeOn = (bool) ikModeOn;
    recovered.ikDirection = (int) ikDirection;
    recovered.parts = std::move (loaded.parts);

    // The pictures are not looked at here, so this success says nothing about whether any are
    // missing.
    if (sources == nullptr)
    {
        recovered.outcome = FileOutcome::succeeded (FileOutcome::Operation::restore, {}, recovered.parts.size());
        return recovered;
    }

    // Pictures shared by parts come back as one picture, as they were.
    StateDirectory pictures;
    // The result is not tested: a copy whose pictures folder cannot be opened is still restored.
    copy.openChild (Names::pictures, false, pictures);
    std::map<juce::String, juce::Image> decoded;
    int missing = 0;

    for (int i = 0; i < recovered.parts.size(); ++i)
    {
        const auto& key = keys[i];

        if (key.isEmpty())
            continue;

        // Failed pictures are kept in the map as well, as invalid images. Two parts sharing one
        // unreadable key cause a single read, yet add 2 to missing.
        auto found = decoded.find (key);

        if (found == decoded.end())
        {
            juce::MemoryBlock png;
            juce::Image picture;

            if (pictures.readFile (key + ".png", PictureDecoder::maximumFileSize, png))
                picture = PictureDecoder::decode (png.getData(), png.getSize());

            // Only PNG bytes are remembered with their picture. They are moved out of png, so this
            // has to follow the decoding and the format check.
            if (picture.isValid() && PictureDecoder::detectFormat (png.getData(), png.getSize()) == PictureDecoder::Format::png)
                sources->remember (picture, std::make_shared<const juce::MemoryBlock> (std::move (png)));

            found = decoded.emplace (key, picture).first;
        }

        recovered.parts.getReference (i).image = found->second;

        if (! found->second.isValid())
            ++missing;
    }

    // Without a recorded path the outcome names the file the project would have: "Walk" in /a/b
    // gives /a/b/Walk.kmx. The projectFile field itself stays empty, which marks the project as
    // having no file.
    const auto restoredFile = recovered.projectFile != juce::File() ? recovered.projectFile
                                                                    : recovered.projectFolder.getChildFile (recovered.projectName + ".kmx");
    recovered.outcome = FileOutcome::succeeded (FileOutcome::Operation::restore, restoredFile,
                                                recovered.parts.size())
                            .withMissingPictures (missing);
    return recovered;
}
