#pragma once

#include "rig/PartLinks.h"
#include "rig/RigPart.h"
#include "rig/TwoBoneIK.h"

#include <optional>
#include <vector>

/**
    The rig list and its editing state, with no GUI dependency.

    Index order is drawing order: index 0 is drawn first and, by convention,
    is the background. Every part carries a stable id that the rig hands out
    when the part enters the list, so the part being edited (currentPart) and
    the part being linked (linkSource) can never name a removed element or
    another part: removing a part makes a reference to it none, and appending,
    bringing to front or removing others leaves it on its part.

    Parent links are by name: a part's parent is the first part whose name
    equals its parent string; its children are all parts whose parent equals
    its name. Every walk over those links visits a part at most once per call,
    so links that loop (a part that is its own parent, A under B under A) never
    make a walk run without end, and costs time in proportion to the parts it
    reaches (an index of the links is kept, see PartLinks).

    The revision moves on at every change that a view could show. The parts
    are read-only from outside: every write goes through an operation below,
    editPart included, and each of them moves the revision itself, so no
    caller can write a part and leave the views (the table, the tick, the
    recovery copy), which skip work on an unchanged revision, on the old
    state. Views compare revisions instead of the parts, so looking for a
    change costs nothing per part. The link index is checked again after the
    operations that may change names, parents or the order.
*/
class Rig final
{
public:
    using PartId = juce::uint32;

    Rig() = default;

    //==============================================================================
    int size() const noexcept                              { return parts.size(); }
    bool isEmpty() const noexcept                          { return parts.isEmpty(); }
    bool isValidIndex (int index) const noexcept           { return juce::isPositiveAndBelow (index, parts.size()); }

    /** Element access; the index must be valid. */
    const RigPart& operator[] (int index) const noexcept   { return parts.getReference (index); }

    /** The part at the index, or nullptr outside the list. */
    const RigPart* getPart (int index) const noexcept      { return isValidIndex (index) ? &parts.getReference (index) : nullptr; }

    const juce::Array<RigPart>& getParts() const noexcept  { return parts; }

    PartId getId (int index) const noexcept                { return isValidIndex (index) ? ids.getUnchecked (index) : 0; }
    int indexOf (PartId id) const noexcept;

    /** Every part's id, in list order. */
    const juce::Array<PartId>& getIds() const noexcept     { return ids; }

    /** Moves on at every change; equal revisions mean an unchanged rig. */
    juce::uint64 getRevision() const noexcept              { return revision; }

    /** Writes into the part at the index: write (RigPart&) may change any
        field, its name and parent included, and the revision moves on when
        it returns. The part must not be kept past the call. An index outside
        the list calls nothing and returns false. */
    template <typename Write>
    bool editPart (int index, Write&& write)
    {
        if (! isValidIndex (index))
            return false;

        write (parts.getReference (index));
        changeLinks();
        return true;
    }

    /** Appends a copy of the part at the end (on top); returns its new index. */
    int append (const RigPart& part);

    /** Appends a default part with that name and picture at the position. */
    int addPart (const juce::String& name, const juce::Image& image, juce::Point<float> position);

    /** Removes the part at the index; later parts move down one. An index
        outside the list does nothing. */
    void remove (int index);

    /** Destroys every part and releases the storage. */
    void clear();

    /** Copies the part, removes it and appends the copy, so it is drawn on top;
        the parts above it move down one. It keeps its identity. Returns its
        new index (the last), or -1 for an index outside the list. */
    int bringToFront (int index);

    /** A step in the drawing order that the user asks for. */
    enum class OrderMove
    {
        up,             // one place later: drawn over the part that was above it
        down,           // one place earlier
        top,            // to the end of the list, drawn over every part
        bottom          // to index 1, just above the background
    };

    /** Moves the part to the place (clamped to 1 .. size - 1) and keeps its
        identity; the parts between move one place toward where it was. The
        background, index 0, never moves and nothing goes below it, so index 0
        and an index outside the list change nothing and return -1. Returns
        its new index; the revision moves only when the order changed. */
    int moveToPlace (int index, int place);

    /** moveToPlace to the place the move names. */
    int moveInOrder (int index, OrderMove move);

    /** Replaces the whole list at once (a load); currentPart and linkSource
        become none. */
    void replaceAll (const juce::Array<RigPart>& newParts);

    /** Puts back a list this rig held before, each part with the id it had
        then (undo and redo), so the current part and the link source go on
        naming the same parts. Either of them that names no part of the new
        list becomes none. Ids must be ones this rig handed out, one per part. */
    void restore (juce::Array<RigPart> newParts, juce::Array<PartId> newIds);

    //==============================================================================
    /** Index of the first part, from index 0, named exactly so; -1 for none. */
    int findPartByName (const juce::String& name) const;

    /** Index of the part's parent (first part named like its parent string), or -1. */
    int findParentOf (int index) const;

    //==============================================================================
    /** The part the canvas edits, or -1 / nullptr for none. */
    int getCurrentIndex() const noexcept                   { return indexOf (currentId); }
    const RigPart* getCurrentPart() const noexcept         { return getPart (getCurrentIndex()); }
    void setCurrentPart (int index) noexcept               { setMarked (currentId, getId (index)); }

    /** The part whose parent is being chosen by a link gesture, or none. */
    int getLinkSourceIndex() const noexcept                { return indexOf (linkSourceId); }
    const RigPart* getLinkSource() const noexcept          { return getPart (getLinkSourceIndex()); }
    void setLinkSource (int index) noexcept                { setMarked (linkSourceId, getId (index)); }

    /** The same two by id; an id that names no part of the list sets none. */
    PartId getCurrentId() const noexcept                   { return currentId; }
    PartId getLinkSourceId() const noexcept                { return linkSourceId; }
    void setCurrentId (PartId id) noexcept                 { setMarked (currentId, indexOf (id) >= 0 ? id : 0); }
    void setLinkSourceId (PartId id) noexcept              { setMarked (linkSourceId, indexOf (id) >= 0 ? id : 0); }

    //==============================================================================
    // Selection: one part is selected (cyan in the views) and is the part being
    // edited; its parent is marked as the parent of the selection (yellow).

    /** Where a selection leaves the part in the list. */
    enum class SelectionPlace
    {
        keep,           // a click on its name in the table
        bringToFront    // a press on the canvas: the part is drawn on top from then on
    };

    /** Clears every part's selected and parentOfSelected marks; the current
        part stays what it was. */
    void clearSelection() noexcept;

    /** Selects the part alone: clears every mark, marks the part selected and
        the first part named like its parent string as its parent, and makes it
        the current part. With bringToFront it is then raised to the end of the
        list; the parent is still the one found before, and a part that is that
        first namesake itself (named like its own parent) keeps no parent mark.
        Index 0, the background, is never selected: that and an index outside
        the list change nothing. Returns the part's index afterwards, or -1. */
    int select (int index, SelectionPlace place);

    //==============================================================================
    /** Moves the part and all its descendants by (dx, dy) canvas units. An index
        outside the list does nothing. Locked flags are not consulted. */
    void moveWithDescendants (int index, float dx, float dy);

    /** Turns the part and all its descendants by the angle (radians, clockwise)
        about the centre (canvas units). An angle of exactly 0 touches nothing. */
    void rotateWithDescendants (int index, float angle, juce::Point<float> centre);

    /** Puts the pivot at the canvas point read in unrotated part coordinates. */
    void setPivot (int index, juce::Point<float> point);

    // The same three edits aimed at a value (a number typed in the table):
    // the part itself lands on it exactly, its descendants follow as they
    // would in the drag.

    /** Moves the part to the position and its descendants by as much. */
    void moveWithDescendantsTo (int index, juce::Point<float> position);

    /** Turns the part and its descendants about the part's pivot until its
        rotation is the angle (radians). */
    void rotateWithDescendantsTo (int index, float angle);

    /** Puts the pivot at the offset from the part's position. */
    void setPivotOffset (int index, juce::Point<float> offset);

    /** Makes the candidate the child's parent unless the child is the candidate
        or one of its ancestors (compared as elements, not names). Returns false
        and logs when refused. */
    bool linkToParent (int child, int candidate);

    /** Makes the child a root, and says so in the log even if it was one. */
    void clearParent (int child);

    /** rot = 0; position, pivot and descendants stay. An index outside the
        list does nothing. */
    void resetRotation (int index) noexcept;

    //==============================================================================
    // Two-bone IK on the current part (the lower bone) and its parent (the upper).
    // The rig holds the one IK mode and direction: the editor panel's buttons
    // set them, and the canvas reads them whenever it paints or is pressed.

    bool isIkModeOn() const noexcept                       { return ikMode; }

    /** Sets the mode alone; beginIK and endIK are what switching it does to the rig. */
    void setIkMode (bool on) noexcept                      { setMarked (ikMode, on); }

    /** The bend direction: 0 = clockwise, any other value counter-clockwise. */
    int getIkDirection() const noexcept                    { return ikDir; }
    void setIkDirection (int direction) noexcept           { setMarked (ikDir, direction); }

    /** Flips the direction (0 becomes 1, any other value 0) and stores it as
        the current part's IKDir when that part has a parent. */
    void flipIkDirection();

    /** The canvas point the chain reaches for. */
    juce::Point<float> getIkTarget() const noexcept        { return { ikTargetX, ikTargetY }; }
    void setIkTarget (juce::Point<float> target) noexcept;

    /** IK mode switched on: records the IK base of the current part and, when
        its parent exists, its bone lengths and reach point, and takes the
        part's IKDir as the direction. Returns that IKDir when the parent was
        found. The base is the part's position; when the parent is turned and
        the part's pivot lies straight along it, as the solver poses a chain
        (a pose kept from an earlier IK session), it is the position with the
        parent turned back to rest about its pivot. */
    std::optional<int> beginIK();

    /** IK mode switched off: the current part goes back to its IK base, and it
        and its parent to rotation 0. */
    void endIK();

    /** The per-paint step: when IK mode is on and the current part has a parent,
        solves the chain toward the reach point with the rig's direction and writes both rotations
        and the elbow position. Returns the root (the parent's pivot) when it
        solved. A solution that is not finite (non-finite numbers from a file)
        writes nothing and returns none, so the previous pose stands. The
        revision moves only when the pose changed, so painting the same pose
        again is no change. */
    std::optional<juce::Point<float>> applyIK();

    /** applyIK, and when it solved, the current part's IK tip as it now lies
        on the canvas stored in targetAbsX/Y (a tip that is not finite keeps
        the last good one). This is what every paint does in IK mode; since it
        depends only on what the rig holds, running it again changes nothing.
        Returns applyIK's root. */
    std::optional<juce::Point<float>> settleIK();

    /** Places the IK tip straight below or above the pivot at the canvas
        point's height, and sets L2 to match. */
    void setTargetPoint (int index, juce::Point<float> point);

private:
    RigPart* partAt (int index) noexcept                   { return isValidIndex (index) ? &parts.getReference (index) : nullptr; }

    juce::Array<RigPart> parts;
    juce::Array<PartId> ids;
    PartId nextId = 1;
    PartId currentId = 0;
    PartId linkSourceId = 0;
    mutable int lookupHint = -1;
    juce::uint64 revision = 1;

    float ikTargetX = 0.0f;
    float ikTargetY = 0.0f;
    bool ikMode = false;
    int ikDir = 1;

    // The links by name, brought up to date by linksNow() before any lookup
    // or walk: it rebuilds only after a name, a parent or the order changed.
    juce::uint64 linkRevision = 1;              // moves with names, parents and order

    /** What is kept to make lookups and walks fast. It refers to this rig's
        own list, so a copied or moved rig starts without it. */
    struct LinkCache
    {
        PartLinks links;
        juce::uint64 checkedAt = 0;

        // The last subtree walked, kept while the links stand: its parts in
        // walk order, as runs of consecutive indices (a chain appended in
        // order is one run, walked like a plain loop).
        struct Run
        {
            int first, count;
        };

        std::vector<int> walkOrder;
        std::vector<Run> walkRuns;
        int walkRoot = -1;
        juce::uint64 walkLinkRevision = 0;

        LinkCache() = default;
        LinkCache (const LinkCache&) {}

        LinkCache& operator= (const LinkCache&)
        {
            checkedAt = 0;
            walkRoot = -1;
            return *this;
        }
    };

    mutable LinkCache cache;
    const PartLinks& linksNow() const;

    void changeLinks() noexcept
    {
        ++revision;
        ++linkRevision;
    }

    mutable std::vector<char> visited;   // walk scratch, kept to avoid allocating per edit
    mutable std::vector<char> expanded;

    void findSubtree (int root, std::vector<int>& order) const;

    template <typename Visitor>
    void forEachInSubtree (int root, Visitor&& visit);

    template <typename Value>
    void setMarked (Value& value, Value newValue) noexcept
    {
        if (value != newValue)
        {
            value = newValue;
            ++revision;
        }
    }
};
