#pragma once

#include "editor/EditorLayout.h"
#include "editor/MainComponent.h"
#include "session/AppSettings.h"
#include "formats/project/ProjectFile.h"
#include "support/TestHome.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <stdexcept>

// JUCE's own one-message step of the Linux message loop; this build permits
// no modal loops, so runDispatchLoopUntil is not there to pump with.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace edtest
{
    /** Delivers pending messages until the condition holds or two seconds have passed. */
    template <typename Condition>
    bool pumpUntil (Condition condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 2000;

        while (! condition() && juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);

        return condition();
    }

    inline void pumpPending()
    {
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    const juce::Colour white{0xFFFFFFFF};
    const juce::Colour black{0xFF000000};
    const juce::Colour cyan{0xFF00FFFF};
    const juce::Colour yellow{0xFFFFFF00};
    const juce::Colour lightGrey{0xFFD3D3D3};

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

    /** Appends parts to the panel's rig, in order. */
    inline void addParts (MainComponent& panel, std::initializer_list<RigPart> parts)
    {
        addParts (panel.getRig(), parts);
    }

    /** The first child of the component that is of that type, or nullptr. */
    template <typename ComponentType>
    ComponentType* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                return typed;

        return nullptr;
    }

    /** The panel's child of that type (the canvas, the table); a test fails
        when there is none. */
    template <typename ComponentType>
    ComponentType& childOf (juce::Component& panel)
    {
        if (auto* child = findChild<ComponentType> (panel))
            return *child;

        throw std::runtime_error ("the panel has no such child");
    }

    /** The panel's button at that place of the layout, found where the user finds it. */
    inline juce::TextButton& button (MainComponent& panel, EditorLayout::Box place)
    {
        for (auto* child : panel.getChildren())
            if (auto* found = dynamic_cast<juce::TextButton*> (child); found != nullptr && found->getBounds() == place.toRectangle())
                return *found;

        throw std::runtime_error ("no button at that place");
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

    /** JUCE's own dialog, which stands in for the native one on a display
        without a desktop's dialog helpers; the window's name is the title. */
    inline juce::Component* findDialog (const juce::String& title)
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == title)
                return c;

        return nullptr;
    }

    /** Paints a component into a fresh image of its size. */
    inline juce::Image render (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        {
            juce::Graphics g (image);
            component.paintEntireComponent (g, true);
        }
        return image;
    }
} // namespace edtest
