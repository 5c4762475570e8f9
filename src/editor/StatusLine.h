#pragma once

#include "session/ProjectDocument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The editor panel's status line: one line below the buttons saying what
    the last file operation did, in the panel's font, a failure in the
    warning colour; at its right end whether there are unsaved changes (and,
    in the warning colour, when the recovery copy cannot be kept). While a
    recovery copy is offered, Restore and Discard sit at its left.

    A plain view: the panel hands it what to show, and it repaints only when
    that changed. Clicks outside its two buttons go through to the panel.
*/
class StatusLine final : public juce::Component
{
public:
    /** Everything the line shows. */
    struct Content
    {
        juce::String message;
        bool messageIsWarning = false;

        bool offersRestore = false;   // the Restore button
        bool offersDiscard = false;   // the Discard button

        juce::String indicator;       // right-aligned: "Unsaved changes", recovery off
        bool indicatorIsWarning = false;

        double progress = -1.0;       // while file work runs, the share done (0 to 1), drawn as a bar; else below 0

        /** What the document has to say: the last operation's outcome (or,
            before the first, the recovery copy offered), the buttons while
            a copy is offered, and the unsaved changes and recovery state. */
        static Content of (const ProjectDocument& document);

        bool operator== (const Content& other) const noexcept;
        bool operator!= (const Content& other) const noexcept  { return ! operator== (other); }
    };

    StatusLine();

    /** Shows the content; repaints (and shows or hides the buttons) only when
        it differs from what is shown. */
    void show (const Content& content);

    const Content& getContent() const noexcept  { return shown; }

    std::function<void()> onRestore;
    std::function<void()> onDiscard;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    Content shown;
    juce::TextButton restoreButton { "Restore" };
    juce::TextButton discardButton { "Discard" };

    juce::Rectangle<int> localBox (juce::Rectangle<int> panelBox) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLine)
};
