/*
 * Gathers the document's last outcome, recovery offer and unsaved state into one Content value and
 * draws it as text, two optional buttons and a progress bar. Content::of chooses what to say,
 * show() stores it and repaints only when it differs from what is shown, and paint() draws from
 * that stored copy. Boxes from EditorLayout are in panel coordinates, so they pass through
 * localBox first.
 */
#include "editor/StatusLine.h"

#include "editor/EditorColours.h"
#include "editor/EditorLayout.h"

// show() relies on this to skip repaints: a field missing here could change without the line being
// redrawn.
bool StatusLine::Content::operator== (const Content& other) const noexcept
{
    return message == other.message && messageIsWarning == other.messageIsWarning
        && offersRestore == other.offersRestore && offersDiscard == other.offersDiscard
        && indicator == other.indicator && indicatorIsWarning == other.indicatorIsWarning
        && progress == other.progress;
}

StatusLine::Content StatusLine::Content::of (const ProjectDocument& document)
{
    Content content;
    const auto& outcome = document.getLastOutcome();
    const auto& offer = document.getRecoveryOffer();

    // An outcome takes the message's place from a waiting offer, but the offer's buttons still
    // appear.
    if (outcome.has_value())
    {
        content.message = outcome->getMessage();
        content.messageIsWarning = outcome->isWarning();
    }
    else if (offer.has_value())
    {
        content.message = ProjectDocument::describeOffer (*offer);
        content.messageIsWarning = offer->damaged;
    }

    // Until the user decides, whatever else happens meanwhile.
    if (offer.has_value())
    {
        // A damaged copy can only be discarded.
        content.offersRestore = ! offer->damaged;
        content.offersDiscard = true;
    }

    juce::StringArray indicator;

    if (document.hasUnsavedChanges())
        indicator.add ("Unsaved changes");

    if (document.isRecoveryOff())
    {
        indicator.add (document.getRecoveryStatus().getMessage());
        content.indicatorIsWarning = true;
    }

    // With both entries the text reads "Unsaved changes; " and then the recovery message; with
    // neither it is empty and paint() draws no indicator.
    content.indicator = indicator.joinIntoString ("; ");
    return content;
}

StatusLine::StatusLine()
{
    // The panel keeps the keyboard focus (the arrow keys), and a click on the
    // line's empty part is a click on the panel's background.
    setInterceptsMouseClicks (false, true);

    for (auto* button : { &restoreButton, &discardButton })
    {
        button->setWantsKeyboardFocus (false);
        // Added hidden; show() decides when each button appears.
        addChildComponent (*button);
    }

    // The callback is read at the click, so it may be set after construction or left empty.
    restoreButton.onClick = [this] { if (onRestore != nullptr) onRestore(); };
    discardButton.onClick = [this] { if (onDiscard != nullptr) onDiscard(); };
}

juce::Rectangle<int> StatusLine::localBox (juce::Rectangle<int> panelBox) const
{
    // Only the position shifts, by the line's own top-left corner: with the line at (10, 600), a
    // panel box at (30, 605) lands at (20, 5).
    return panelBox - EditorLayout::statusLine.toRectangle().getPosition();
}

void StatusLine::resized()
{
    restoreButton.setBounds (localBox (EditorLayout::restoreButton.toRectangle()));
    discardButton.setBounds (localBox (EditorLayout::discardButton.toRectangle()));
}

void StatusLine::show (const Content& content)
{
    if (content == shown)
        return;

    shown = content;
    restoreButton.setVisible (shown.offersRestore);
    discardButton.setVisible (shown.offersDiscard);
    repaint();
}

void StatusLine::paint (juce::Graphics& g)
{
    // The panel's own font; the panel's background shows through.
    g.setFont (juce::Font (16.0f, juce::Font::plain));

    const auto offered = shown.offersRestore || shown.offersDiscard;
    auto messageBox = localBox ((offered ? EditorLayout::offeredMessage : EditorLayout::statusMessage).toRectangle());

    // Negative progress means no bar; 0.0 draws the empty outline.
    if (shown.progress >= 0.0)
    {
        // An outline and, inside it, the share done.
        const auto bar = localBox (EditorLayout::progressBar.toRectangle());
        // Ends the message 10 pixels before the bar, so long text cannot run into it.
        messageBox.setRight (bar.getX() - 10);
        g.setColour (EditorColours::panelText);
        g.drawRect (bar);
        // The fill sits 2 pixels inside the outline: a bar 104 wide at 0.5 fills 50 of its inner
        // 100. The limit keeps values above 1 within the outline.
        g.fillRect (bar.reduced (2).withWidth (juce::roundToInt ((bar.getWidth() - 4) * juce::jlimit (0.0, 1.0, shown.progress))));
    }

    if (shown.message.isNotEmpty())
    {
        g.setColour (shown.messageIsWarning ? EditorColours::warningText : EditorColours::panelText);
        g.drawText (shown.message, messageBox, juce::Justification::centredLeft, true);
    }

    if (shown.indicator.isNotEmpty())
    {
        g.setColour (shown.indicatorIsWarning ? EditorColours::warningText : EditorColours::panelText);
        g.drawText (shown.indicator, localBox (EditorLayout::unsavedIndicator.toRectangle()),
                    juce::Justification::centredRight, true);
    }
}
