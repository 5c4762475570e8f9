#pragma once

#include "rig/Rig.h"

#include <deque>
#include <memory>
#include <vector>

/**
    Undo and redo for a rig, with no GUI dependency.

    Each user action is one step, bracketed by beginStep() and endStep()
    around everything the action does: a press to its release, a key, a cell
    edit, a dialog's completion, a drop. Brackets nest and only the outermost
    pair makes a step, so a drop that imports many files is one step. A step
    that changed nothing is dropped; a new step drops whatever could be redone.

    A step keeps only what changed, found by comparing the rig at its end with
    the rig at its beginning: for each part whose fields changed, those fields
    before and after, by part id; whole records of the parts that came or went,
    with their places in the list; the places of parts that moved in the
    drawing order; the current part and the link source before and after; and
    the state of each participant (the editor's project name and folder) when
    it changed. Pictures are juce::Image handles, so a step shares the pixels
    and never copies them. Parts keep their ids across undo and redo, so the
    current part and the link source never name a part that is gone.

    Undo and redo write the rig through its own operations, so the rig's
    revision moves with every state they bring back and each view follows.

    The history is the one owner of "unsaved changes": it names the states
    it reaches by what a project file holds (a revision), and the state the
    file holds is the saved one. A step that changes only what the file does
    not keep (the selection, a part's visibility, the current part) leads to
    no new revision, so picking a part leaves a saved rig saved; an edit
    followed by its undo is back at the saved revision, and a redo past it
    leaves it again.

    The history holds at most maxSteps steps and about maxBytes bytes of its
    own (pictures are shared with the rig and not counted): the oldest steps go
    first, the newest is always kept.

    While IK mode is on the solver owns the chain's pose, and every paint
    writes it anew. A step therefore begins and ends with the chain settled as
    the next paint would leave it, so the pose a pull gives is part of that
    pull's step; and undo and redo are refused while the mode is on, because a
    pose put back would be solved over at the next paint.
*/
class RigHistory final
{
public:
    using PartId = Rig::PartId;

    /** Names what a project file would hold of a state the history has
        reached: every recorded step that changes a saved field, a part's
        place or a participant's state leads to a new one, any other step
        keeps the one before it, and undo and redo go back to the one they
        restore. */
    using Revision = juce::uint64;

    /** Editor state kept beside the rig that undo must also bring back. */
    class Participant
    {
    public:
        virtual ~Participant() = default;

        /** The state as opaque bytes; two states are the same when their bytes are. */
        virtual juce::MemoryBlock getHistoryState() const = 0;

        /** Puts back a state that getHistoryState gave. */
        virtual void setHistoryState (const juce::MemoryBlock& state) = 0;
    };

    struct Limits
    {
        int maxSteps = 500;
        size_t maxBytes = 32 * 1024 * 1024;
    };

    /** With the default limits. */
    explicit RigHistory (Rig& rig);
    RigHistory (Rig& rig, Limits limits);
    ~RigHistory();

    /** A participant is asked for its state at every step; it must be removed
        before it is destroyed, which also drops its states from the steps. */
    void addParticipant (Participant& participant);
    void removeParticipant (Participant& participant);

    //==============================================================================
    /** Opens a step, or nests inside the open one. Two steps in a row with the
        same non-zero merge key become one (the arrow keys' nudges of one part)
        unless anything was undone, redone or saved in between. */
    void beginStep (juce::uint64 mergeKey = 0);

    /** Closes the step the matching beginStep opened; the outermost close
        records it. */
    void endStep();

    bool isStepOpen() const noexcept                   { return depth > 0; }

    /** Brackets a scope as one step. */
    class ScopedStep final
    {
    public:
        explicit ScopedStep (RigHistory& h, juce::uint64 mergeKey = 0) : history (h)  { history.beginStep (mergeKey); }
        ~ScopedStep()                                                                  { history.endStep(); }

    private:
        RigHistory& history;
        JUCE_DECLARE_NON_COPYABLE (ScopedStep)
    };

    //==============================================================================
    /** Whether undo or redo would act now: there is a step, none is open and
        IK mode is off. */
    bool canUndo() const noexcept;
    bool canRedo() const noexcept;

    /** Brings back the state before the newest step, or after the next one;
        false (and nothing changes) when canUndo/canRedo say no. */
    bool undo();
    bool redo();

    int getNumUndoSteps() const noexcept               { return numUndoable; }
    int getNumRedoSteps() const noexcept               { return (int) steps.size() - numUndoable; }

    /** Forgets every step; the rig stays as it is. */
    void clear();

    //==============================================================================
    Revision getRevision() const noexcept;

    /** Marks the current state, or an earlier one, as the one the project
        file holds (a save, a load); a step recorded since it stays unsaved.
        Within an open step (a load inside a drop), the mark is for the state
        the step ends in, unless the rig changes again before it closes (a
        picture imported after the load): then no state is the saved one. */
    void markSaved() noexcept;
    void markSaved (Revision saved) noexcept;
    Revision getSavedRevision() const noexcept         { return savedRevision; }
    bool hasUnsavedChanges() const noexcept            { return getRevision() != savedRevision; }

    //==============================================================================
    /** The bytes the history holds of its own: its steps and its copy of the
        rig taken when a step opens. Pictures are shared and not counted. */
    size_t getMemoryBytes() const noexcept;

    const Limits& getLimits() const noexcept           { return limits; }

private:
    struct Step;

    Rig& rig;
    Limits limits;
    std::vector<Participant*> participants;

    // Steps oldest first; the first numUndoable can be undone, the rest redone.
    std::deque<std::unique_ptr<Step>> steps;
    int numUndoable = 0;
    size_t stepBytes = 0;

    static constexpr Revision noRevision = 0;   // names no state: nothing is saved

    Revision nextRevision = 2;
    Revision baseRevision = 1;      // the state before the oldest step kept
    Revision savedRevision = 1;
    bool canMergeIntoNewest = false;

    // A save marked while a step is open, with the rig's revision then.
    bool savedWhenStepEnds = false;
    juce::uint64 rigRevisionWhenSaved = 0;

    // The rig as the open step found it.
    int depth = 0;
    juce::uint64 openMergeKey = 0;
    std::vector<RigPart> beforeParts;
    std::vector<PartId> beforeIds;
    PartId beforeCurrent = 0;
    PartId beforeLinkSource = 0;
    std::vector<juce::MemoryBlock> beforeStates;

    std::unique_ptr<Step> makeStep() const;
    bool mergeIntoNewest (Step& step);
    void apply (const Step& step, bool forward);
    void push (std::unique_ptr<Step> step);
    void trimToLimits();

    JUCE_DECLARE_NON_COPYABLE (RigHistory)
};
