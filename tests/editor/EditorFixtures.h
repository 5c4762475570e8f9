#pragma once

#include "editor/EditorLayout.h"
#include "editor/MainComponent.h"
#include "support/ProjectFixtures.h"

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

    // The document's own fixtures, under the names the editor's tests use.
    using sessiontest::pictureWithHole;
    using sessiontest::writeImage;
    using sessiontest::writePng;
    using sessiontest::writeJpeg;
    using sessiontest::makePart;
    using sessiontest::addParts;
    using sessiontest::settingsFileStore;
    using sessiontest::Project;
    using sessiontest::savedLastFolder;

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
