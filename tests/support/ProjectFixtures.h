#pragma once

#include "session/AppSettings.h"
#include "session/ProjectDocument.h"
#include "formats/project/ProjectFile.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"
#include "support/ZipFixtures.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

/** Pictures, parts and documents with no window, for the suites that test
    the project document and for the editor's, which drive it through the panel. */
namespace sessiontest
{
    /** An opaque picture of one colour, with a fully transparent top-left pixel. */
    inline juce::Image pictureWithHole (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), colour);
        image.setPixelAt (0, 0, juce::Colours::transparentBlack);
        return image;
    }

    inline bool writeImage (juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && format.writeImageToStream (image, out);
    }

    inline juce::File writePng (const juce::File& file, int width = 4, int height = 4,
                                juce::Colour colour = juce::Colour (0xFFC08040))
    {
        juce::PNGImageFormat png;
        writeImage (png, pictureWithHole (width, height, colour), file);
        return file;
    }

    inline juce::File writeJpeg (const juce::File& file, int width = 8, int height = 6)
    {
        juce::JPEGImageFormat jpeg;
        juce::Image image (juce::Image::RGB, width, height, true);
        image.clear (image.getBounds(), juce::Colour (0xFF4080C0));
        writeImage (jpeg, image, file);
        return file;
    }

    /** A part with a name, a parent and a position. */
    inline RigPart makePart (const juce::String& name, const juce::String& parent = {},
                             float x = 0.0f, float y = 0.0f)
    {
        RigPart part;
        part.name = name;
        part.parent = parent;
        part.x = x;
        part.y = y;
        return part;
    }

    /** Appends parts to a rig, in order. */
    inline void addParts (Rig& rig, std::initializer_list<RigPart> parts)
    {
        for (const auto& part : parts)
            rig.append (part);
    }

    /** An opaque square picture, so the canvas hits it anywhere inside. */
    inline juce::Image square (int side, juce::Colour colour = juce::Colour (0xFFC08040))
    {
        juce::Image image (juce::Image::ARGB, side, side, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    /** A part with an opaque square picture at (x, y). */
    inline RigPart squarePart (const juce::String& name, const juce::String& parent, float x, float y, int side)
    {
        auto part = makePart (name, parent, x, y);
        part.image = square (side);
        part.pivotX = (float) side / 2.0f;
        part.pivotY = (float) side / 2.0f;
        return part;
    }

    /** bg at 0, torso at 1 and arm under torso at 2, with values worth keeping. */
    inline void addSampleRig (Rig& rig)
    {
        auto torso = makePart ("torso", {}, 120.0f, 80.5f);
        torso.pivotX = 10.0f;
        torso.pivotY = 4.0f;
        torso.rot = -0.5f;
        torso.locked = true;
        torso.IKDir = 0;

        auto arm = makePart ("arm", "torso", 0.1f, 12.3456789f);
        arm.L1 = 30.7f;
        arm.targetAbsX = 151.7f;
        arm.actionId = 8;
        arm.aMoveX = 1234567.0f;
        arm.action2Id = 3;
        arm.aRot2 = -2.9f;
        arm.ikAbs = true;

        addParts (rig, {makePart ("bg"), torso, arm});
    }

    /** The text "Save" writes for the rig. */
    inline juce::String projectText (const Rig& rig)
    {
        return ProjectFile::buildProjectJson (rig.getParts());
    }

    /** An OpenRaster file of that many distinct layers sharing one small picture. */
    inline juce::MemoryBlock manyLayerOra (int layers)
    {
        kmtest::PictureFixtures::Png png;
        png.width = 2;
        png.height = 2;
        png.samples.assign (2 * 2 * 4, 200);

        std::string stack;

        for (int i = 0; i < layers; ++i)
            stack += "<layer name='layer" + std::to_string (i) + "' src='p.png'/>";

        return kmtest::ZipFixtures::makeOra ("<image w='10' h='10'><stack>" + stack + "</stack></image>",
                                             { { "p.png", kmtest::PictureFixtures::makePng (png) } });
    }

    /** The settings file as the store of the last dialog folder, the way the
        application hands it to the panel. */
    inline LastFolderStore settingsFileStore()
    {
        return { [] { return AppSettings::readLastFolder(); },
                 [] (const juce::File& folder) { AppSettings::writeLastFolder (folder); } };
    }

    /** A project document on a rig and history of its own, keeping its folder in the settings file. */
    struct Project
    {
        ProjectDocument document { settingsFileStore() };
        Rig& rig = document.getRig();
        RigHistory& history = document.getHistory();
    };

    /** The settings file's LastFolder, read back the way the panel reads it. */
    inline juce::String savedLastFolder()
    {
        return AppSettings::readLastFolder();
    }

    /** A project folder, a folder of pictures outside any project, a state
        folder of its own, and a document over a rig that starts in the
        project folder. */
    struct Workbench
    {
        kmtest::ScratchFolder scratch;
        juce::File project = scratch.file ("project");
        juce::File loose = scratch.file ("loose");
        juce::File state = scratch.file ("state");
        ProjectDocument document { LastFolderStore { [this] { return project.getFullPathName(); }, {} }, state };
        Rig& rig = document.getRig();
        RigHistory& history = document.getHistory();

        Workbench()
        {
            project.createDirectory();
            loose.createDirectory();
        }

        /** Imports NAME.png, written into the loose folder in that colour. */
        void importLoose (const juce::String& name, juce::Colour colour = juce::Colour (0xFFC08040))
        {
            const auto file = writePng (loose.getChildFile (name + ".png"), 6, 5, colour);
            ASSERT_TRUE (document.importImageFile (file)) << name;
        }

        /** Imports NAME.png from the project's own folder, which stays where "Save" writes. */
        void importIntoProject (const juce::String& name)
        {
            const auto file = writePng (project.getChildFile (name + ".png"), 6, 5);
            ASSERT_TRUE (document.importImageFile (file)) << name;
        }
    };
} // namespace sessiontest
