#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/**
    A text button that tells its click handler whether Shift was held for the
    click: a Shift+click asks for a variant of what the button does ("Toggle
    IK Mode" then keeps the pose). The keys are the click's own, from the
    mouse event or the key that pressed the button.
*/
class ShiftClickButton final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    /** Whether the click being handled had Shift held; asked once per click
        (a handler called without a click, as tests do, reads false). */
    bool takeShiftClick() noexcept
    {
        return std::exchange (shiftClicked, false);
    }

protected:
    void clicked (const juce::ModifierKeys& modifiers) override
    {
        // Runs just before onClick, with the keys of this click.
        shiftClicked = modifiers.isShiftDown();
        juce::TextButton::clicked (modifiers);
    }

private:
    bool shiftClicked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShiftClickButton)
};
