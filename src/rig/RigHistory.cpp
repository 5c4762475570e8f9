#include "rig/RigHistory.h"

#include "rig/RigPartFields.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
    using PartId = Rig::PartId;
    using Field = RigPartFields::Field;
    using Kind = RigPartFields::Kind;

    static_assert (RigPartFields::count <= 64, "a step marks a part's changed fields in 64 bits");

    /** A plain field (number, integer, direction, flag) as 32 bits; floats by their bits. */
    juce::uint32 wordOf (const RigPart& part, const Field& field) noexcept
    {
        switch (field.kind)
        {
            case Kind::number:
            {
                const float value = part.*field.number;
                juce::uint32 word;
                std::memcpy (&word, &value, sizeof (word));
                return word;
            }

            case Kind::integer:
            case Kind::direction:
                return static_cast<juce::uint32> (part.*field.integer);

            case Kind::flag:
                return part.*field.flag ? 1u : 0u;

            case Kind::text:
            case Kind::picture:
                break;
        }

        return 0;
    }

    void setWord (RigPart& part, const Field& field, juce::uint32 word) noexcept
    {
        switch (field.kind)
        {
            case Kind::number:
                std::memcpy (&(part.*field.number), &word, sizeof (word));
                break;

            case Kind::integer:
            case Kind::direction:
                part.*field.integer = static_cast<juce::int32> (word);
                break;

            case Kind::flag:
                part.*field.flag = word != 0;
                break;

            case Kind::text:
            case Kind::picture:
                break;
        }
    }

    bool sameValue (const RigPart& a, const RigPart& b, const Field& field) noexcept
    {
        if (field.kind == Kind::text)
            return a.*field.text == b.*field.text;

        if (field.kind == Kind::picture)
            return a.*field.picture == b.*field.picture;   // the same pixels, not equal ones

        return wordOf (a, field) == wordOf (b, field);
    }

    /** What a text costs the history when it holds the only handle to it: a
        string's shared block (a count, a size and the UTF-8 bytes). Texts the
        rig shares are counted too, so the figure errs on the high side. */
    size_t textBytes (const juce::String& text) noexcept
    {
        return text.isEmpty() ? 0 : text.getNumBytesAsUTF8() + 1 + 2 * sizeof (size_t);
    }

    size_t recordTextBytes (const RigPart& part) noexcept
    {
        size_t bytes = 0;

        for (const auto& field : RigPartFields::all())
            if (field.kind == Kind::text)
                bytes += textBytes (part.*field.text);

        return bytes;
    }

    /** (id, index) pairs sorted by id, for finding parts by id in a list. */
    class IdLookup final
    {
    public:
        template <typename IdRange>
        void build (const IdRange& ids)
        {
            pairs.clear();
            int index = 0;

            for (auto id : ids)
                pairs.emplace_back (id, index++);

            std::sort (pairs.begin(), pairs.end());
        }

        int find (PartId id) const noexcept
        {
            const auto found = std::lower_bound (pairs.begin(), pairs.end(), std::make_pair (id, -1));
            return found != pairs.end() && found->first == id ? found->second : -1;
        }

    private:
        std::vector<std::pair<PartId, int>> pairs;
    };

    /** Marks the elements of a longest strictly increasing subsequence. */
    std::vector<char> longestIncreasing (const std::vector<int>& sequence)
    {
        std::vector<int> tails;   // tails[k]: where the smallest end of a run of length k + 1 stands
        std::vector<int> previous (sequence.size(), -1);

        for (int i = 0; i < (int) sequence.size(); ++i)
        {
            const auto value = sequence[(size_t) i];
            const auto position = std::lower_bound (tails.begin(), tails.end(), value,
                                                    [&sequence] (int tail, int v) { return sequence[(size_t) tail] < v; });
            const auto length = (size_t) (position - tails.begin());

            if (length > 0)
                previous[(size_t) i] = tails[length - 1];

            if (position == tails.end())
                tails.push_back (i);
            else
                *position = i;
        }

        std::vector<char> inRun (sequence.size(), 0);

        for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[(size_t) i])
            inRun[(size_t) i] = 1;

        return inRun;
    }
}

//==============================================================================
struct RigHistory::Step
{
    /** One part's changed fields; their values sit in words, texts and
        pictures from the given offsets, before and after in turn, in the order
        of the field description. */
    struct FieldChange
    {
        juce::uint64 mask;
        PartId id;
        juce::uint32 firstWord;
        juce::uint32 firstText;
        juce::uint32 firstPicture;
    };

    /** A part that came (its place after the step) or went (its place before). */
    struct PlacedPart
    {
        PartId id;
        int index;
        RigPart part;
    };

    /** A part on both sides whose place in the drawing order changed. */
    struct Move
    {
        PartId id;
        int before;
        int after;
    };

    struct StateChange
    {
        Participant* participant;
        juce::MemoryBlock before, after;
    };

    Revision revision = 0;
    juce::uint64 mergeKey = 0;

    std::vector<FieldChange> changes;
    std::vector<juce::uint32> words;
    std::vector<juce::String> texts;
    std::vector<juce::Image> pictures;

    std::vector<PlacedPart> removed;
    std::vector<PlacedPart> added;
    std::vector<Move> moves;

    PartId currentBefore = 0, currentAfter = 0;
    PartId linkSourceBefore = 0, linkSourceAfter = 0;

    std::vector<StateChange> states;
    size_t bytes = 0;

    bool changesList() const noexcept
    {
        return ! removed.empty() || ! added.empty() || ! moves.empty();
    }

    /** Whether a project file of the state after the step would differ from
        one of the state before it: a saved field, a part that came, went or
        moved, or a participant's state (the project's name and folder). */
    bool changesSavedContent() const noexcept
    {
        if (changesList() || ! states.empty())
            return true;

        juce::uint64 savedFields = 0;
        int bit = 0;

        for (const auto& field : RigPartFields::all())
        {
            if (field.saved)
                savedFields |= juce::uint64 (1) << bit;

            ++bit;
        }

        for (const auto& change : changes)
            if ((change.mask & savedFields) != 0)
                return true;

        return false;
    }

    bool isEmpty() const noexcept
    {
        return changes.empty() && ! changesList() && currentBefore == currentAfter
            && linkSourceBefore == linkSourceAfter && states.empty();
    }

    void addFieldChange (PartId id, const RigPart& before, const RigPart& after)
    {
        FieldChange change { 0, id, (juce::uint32) words.size(), (juce::uint32) texts.size(), (juce::uint32) pictures.size() };
        int bit = 0;

        for (const auto& field : RigPartFields::all())
        {
            if (! sameValue (before, after, field))
            {
                change.mask |= juce::uint64 (1) << bit;

                if (field.kind == Kind::text)
                {
                    texts.push_back (before.*field.text);
                    texts.push_back (after.*field.text);
                }
                else if (field.kind == Kind::picture)
                {
                    pictures.push_back (before.*field.picture);
                    pictures.push_back (after.*field.picture);
                }
                else
                {
                    words.push_back (wordOf (before, field));
                    words.push_back (wordOf (after, field));
                }
            }

            ++bit;
        }

        if (change.mask != 0)
            changes.push_back (change);
    }

    /** Writes the change's values before (forward false) or after the step into the part. */
    void applyFields (RigPart& part, const FieldChange& change, bool forward) const
    {
        const auto side = forward ? 1u : 0u;
        auto word = change.firstWord;
        auto text = change.firstText;
        auto picture = change.firstPicture;
        int bit = 0;

        for (const auto& field : RigPartFields::all())
        {
            if ((change.mask & (juce::uint64 (1) << bit)) != 0)
            {
                if (field.kind == Kind::text)
                {
                    part.*field.text = texts[text + side];
                    text += 2;
                }
                else if (field.kind == Kind::picture)
                {
                    part.*field.picture = pictures[picture + side];
                    picture += 2;
                }
                else
                {
                    setWord (part, field, words[word + side]);
                    word += 2;
                }
            }

            ++bit;
        }
    }

    const FieldChange* findChange (PartId id) const noexcept
    {
        for (const auto& change : changes)
            if (change.id == id)
                return &change;

        return nullptr;
    }

    /** Gives back spare capacity and counts what the step holds. */
    void finish()
    {
        changes.shrink_to_fit();
        words.shrink_to_fit();
        texts.shrink_to_fit();
        pictures.shrink_to_fit();
        removed.shrink_to_fit();
        added.shrink_to_fit();
        moves.shrink_to_fit();
        states.shrink_to_fit();

        bytes = sizeof (Step)
              + changes.capacity() * sizeof (FieldChange)
              + words.capacity() * sizeof (juce::uint32)
              + texts.capacity() * sizeof (juce::String)
              + pictures.capacity() * sizeof (juce::Image)
              + (removed.capacity() + added.capacity()) * sizeof (PlacedPart)
              + moves.capacity() * sizeof (Move)
              + states.capacity() * sizeof (StateChange);

        for (const auto& text : texts)
            bytes += textBytes (text);

        for (const auto* placed : { &removed, &added })
            for (const auto& p : *placed)
                bytes += recordTextBytes (p.part);

        for (const auto& state : states)
            bytes += state.before.getSize() + state.after.getSize();
    }
};

//==============================================================================
RigHistory::RigHistory (Rig& rigToWatch)
    : RigHistory (rigToWatch, Limits {})
{
}

RigHistory::RigHistory (Rig& rigToWatch, Limits historyLimits)
    : rig (rigToWatch), limits (historyLimits)
{
    limits.maxSteps = juce::jmax (1, limits.maxSteps);
}

RigHistory::~RigHistory() = default;

void RigHistory::addParticipant (Participant& participant)
{
    jassert (! isStepOpen());
    participants.push_back (&participant);
}

void RigHistory::removeParticipant (Participant& participant)
{
    const auto found = std::find (participants.begin(), participants.end(), &participant);

    if (found == participants.end())
        return;

    if (isStepOpen() && (size_t) (found - participants.begin()) < beforeStates.size())
        beforeStates.erase (beforeStates.begin() + (found - participants.begin()));

    participants.erase (found);

    for (auto& step : steps)
    {
        auto& states = step->states;
        const auto before = states.size();
        states.erase (std::remove_if (states.begin(), states.end(),
                                      [&participant] (const Step::StateChange& s) { return s.participant == &participant; }),
                      states.end());

        if (states.size() != before)
        {
            stepBytes -= step->bytes;
            step->finish();
            stepBytes += step->bytes;
        }
    }
}

//==============================================================================
void RigHistory::beginStep (juce::uint64 mergeKey)
{
    if (depth++ > 0)
        return;

    openMergeKey = mergeKey;

    // What the user saw when the action began: in IK mode, the chain as the
    // last paint solved it.
    if (rig.isIkModeOn())
        rig.settleIK();

    // The copy is kept from one step to the next and brought up to date:
    // usually the parts are the same ones in the same order, and only those
    // that differ are copied (a copy of every part would touch the count of
    // every text and picture).
    const auto& parts = rig.getParts();
    const auto& ids = rig.getIds();

    if (ids.size() == (int) beforeIds.size() && std::equal (beforeIds.begin(), beforeIds.end(), ids.begin()))
    {
        for (int i = 0; i < parts.size(); ++i)
            if (! RigPartFields::sameValues (beforeParts[(size_t) i], parts.getReference (i)))
                beforeParts[(size_t) i] = parts.getReference (i);
    }
    else
    {
        beforeParts.assign (parts.begin(), parts.end());
        beforeIds.assign (ids.begin(), ids.end());
    }
    beforeCurrent = rig.getCurrentId();
    beforeLinkSource = rig.getLinkSourceId();

    beforeStates.resize (participants.size());

    for (size_t i = 0; i < participants.size(); ++i)
        beforeStates[i] = participants[i]->getHistoryState();
}

void RigHistory::endStep()
{
    jassert (depth > 0);

    if (depth == 0 || --depth > 0)
        return;

    // The pose the next paint would give belongs to this step, not to none.
    if (rig.isIkModeOn())
        rig.settleIK();

    auto step = makeStep();

    if (! step->isEmpty() && ! mergeIntoNewest (*step))
        push (std::move (step));

    if (std::exchange (savedWhenStepEnds, false))
        markSaved (rig.getRevision() == rigRevisionWhenSaved ? getRevision() : noRevision);
}

std::unique_ptr<RigHistory::Step> RigHistory::makeStep() const
{
    auto step = std::make_unique<Step>();
    step->mergeKey = openMergeKey;

    const auto& parts = rig.getParts();
    const auto& ids = rig.getIds();
    const auto numBefore = (int) beforeIds.size();

    if (ids.size() == numBefore && std::equal (beforeIds.begin(), beforeIds.end(), ids.begin()))
    {
        // The usual step: the same parts in the same order, some fields changed.
        for (int i = 0; i < numBefore; ++i)
            if (! RigPartFields::sameValues (beforeParts[(size_t) i], parts.getReference (i)))
                step->addFieldChange (ids.getUnchecked (i), beforeParts[(size_t) i], parts.getReference (i));
    }
    else
    {
        IdLookup before, after;
        before.build (beforeIds);
        after.build (ids);

        for (int i = 0; i < numBefore; ++i)
            if (after.find (beforeIds[(size_t) i]) < 0)
                step->removed.push_back ({ beforeIds[(size_t) i], i, beforeParts[(size_t) i] });

        // The parts on both sides, in their order after the step, with their
        // places before it.
        std::vector<int> commonBefore, commonAfter;

        for (int j = 0; j < ids.size(); ++j)
        {
            const auto id = ids.getUnchecked (j);
            const auto k = before.find (id);

            if (k < 0)
            {
                step->added.push_back ({ id, j, parts.getReference (j) });
                continue;
            }

            commonBefore.push_back (k);
            commonAfter.push_back (j);

            if (! RigPartFields::sameValues (beforeParts[(size_t) k], parts.getReference (j)))
                step->addFieldChange (id, beforeParts[(size_t) k], parts.getReference (j));
        }

        // The most parts that kept their order stay; the others moved. A part
        // brought to the front is one move, whatever the rig's size.
        const auto kept = longestIncreasing (commonBefore);

        for (size_t m = 0; m < commonBefore.size(); ++m)
            if (kept[m] == 0)
                step->moves.push_back ({ ids.getUnchecked (commonAfter[m]), commonBefore[m], commonAfter[m] });
    }

    step->currentBefore = beforeCurrent;
    step->currentAfter = rig.getCurrentId();
    step->linkSourceBefore = beforeLinkSource;
    step->linkSourceAfter = rig.getLinkSourceId();

    for (size_t i = 0; i < participants.size() && i < beforeStates.size(); ++i)
    {
        auto now = participants[i]->getHistoryState();

        if (now != beforeStates[i])
            step->states.push_back ({ participants[i], beforeStates[i], std::move (now) });
    }

    step->finish();
    return step;
}

bool RigHistory::mergeIntoNewest (Step& step)
{
    if (step.mergeKey == 0 || ! canMergeIntoNewest || numUndoable == 0 || numUndoable != (int) steps.size())
        return false;

    auto& newest = *steps.back();

    // Merging needs both steps to be field changes only; a step that reached
    // the saved state stays, so that state can still be found again.
    if (newest.mergeKey != step.mergeKey || newest.revision == savedRevision
        || newest.changesList() || step.changesList() || ! newest.states.empty() || ! step.states.empty())
        return false;

    auto merged = std::make_unique<Step>();
    merged->mergeKey = step.mergeKey;

    auto addMerged = [&] (PartId id)
    {
        const auto index = rig.indexOf (id);

        if (index < 0)
            return;

        // The part now, and as it was before the newest step: both steps'
        // earlier values written back over a copy, the later step's first.
        const auto& now = rig[index];
        auto before = now;

        if (const auto* change = step.findChange (id))
            step.applyFields (before, *change, false);

        if (const auto* change = newest.findChange (id))
            newest.applyFields (before, *change, false);

        merged->addFieldChange (id, before, now);
    };

    for (const auto& change : newest.changes)
        addMerged (change.id);

    for (const auto& change : step.changes)
        if (newest.findChange (change.id) == nullptr)
            addMerged (change.id);

    merged->currentBefore = newest.currentBefore;
    merged->currentAfter = step.currentAfter;
    merged->linkSourceBefore = newest.linkSourceBefore;
    merged->linkSourceAfter = step.linkSourceAfter;
    merged->finish();

    stepBytes -= newest.bytes;
    steps.pop_back();
    --numUndoable;

    // Back where the newest step started: the two cancel out.
    if (merged->isEmpty())
    {
        canMergeIntoNewest = false;
        return true;
    }

    push (std::move (merged));
    return true;
}

void RigHistory::push (std::unique_ptr<Step> step)
{
    // A new step drops whatever could be redone.
    while ((int) steps.size() > numUndoable)
    {
        stepBytes -= steps.back()->bytes;
        steps.pop_back();
    }

    // A step the project file cannot tell from the state before it is no
    // new revision: a save before it still holds the rig after it.
    step->revision = step->changesSavedContent() ? nextRevision++ : getRevision();
    stepBytes += step->bytes;
    steps.push_back (std::move (step));
    ++numUndoable;
    canMergeIntoNewest = true;
    trimToLimits();
}

void RigHistory::trimToLimits()
{
    while (steps.size() > 1 && numUndoable > 0
           && ((int) steps.size() > limits.maxSteps || stepBytes > limits.maxBytes))
    {
        baseRevision = steps.front()->revision;
        stepBytes -= steps.front()->bytes;
        steps.pop_front();
        --numUndoable;
    }
}

//==============================================================================
bool RigHistory::canUndo() const noexcept
{
    return numUndoable > 0 && ! isStepOpen() && ! rig.isIkModeOn();
}

bool RigHistory::canRedo() const noexcept
{
    return getNumRedoSteps() > 0 && ! isStepOpen() && ! rig.isIkModeOn();
}

bool RigHistory::undo()
{
    if (! canUndo())
        return false;

    apply (*steps[(size_t) numUndoable - 1], false);
    --numUndoable;
    canMergeIntoNewest = false;
    return true;
}

bool RigHistory::redo()
{
    if (! canRedo())
        return false;

    apply (*steps[(size_t) numUndoable], true);
    ++numUndoable;
    canMergeIntoNewest = false;
    return true;
}

void RigHistory::apply (const Step& step, bool forward)
{
    IdLookup live;

    if (step.changesList())
    {
        const auto& parts = rig.getParts();
        const auto& ids = rig.getIds();
        live.build (ids);

        const auto& arriving = forward ? step.added : step.removed;
        const auto& leaving = forward ? step.removed : step.added;

        std::vector<char> out ((size_t) parts.size(), 0);

        for (const auto& p : leaving)
            if (const auto index = live.find (p.id); index >= 0)
                out[(size_t) index] = 1;

        struct Arrival
        {
            int index;
            PartId id;
            const RigPart* part;
        };

        std::vector<Arrival> arrivals;

        for (const auto& p : arriving)
        {
            // A part with that id still in the list (only an edit made outside
            // any step leaves one) gives way to the kept record: ids stay unique.
            if (const auto index = live.find (p.id); index >= 0)
                out[(size_t) index] = 1;

            arrivals.push_back ({ p.index, p.id, &p.part });
        }

        for (const auto& move : step.moves)
        {
            if (const auto index = live.find (move.id); index >= 0)
            {
                out[(size_t) index] = 1;
                arrivals.push_back ({ forward ? move.after : move.before, move.id, &parts.getReference (index) });
            }
        }

        std::stable_sort (arrivals.begin(), arrivals.end(),
                          [] (const Arrival& a, const Arrival& b) { return a.index < b.index; });

        // The parts that stay keep their relative order; each arrival goes to
        // its place among them.
        juce::Array<RigPart> newParts;
        juce::Array<PartId> newIds;
        newParts.ensureStorageAllocated (parts.size() + (int) arrivals.size());
        newIds.ensureStorageAllocated (parts.size() + (int) arrivals.size());
        size_t next = 0;

        auto placeArrivalsDue = [&]
        {
            while (next < arrivals.size() && arrivals[next].index <= newParts.size())
            {
                newParts.add (*arrivals[next].part);
                newIds.add (arrivals[next].id);
                ++next;
            }
        };

        for (int i = 0; i < parts.size(); ++i)
        {
            placeArrivalsDue();

            if (out[(size_t) i] == 0)
            {
                newParts.add (parts.getReference (i));
                newIds.add (ids.getUnchecked (i));
            }
        }

        placeArrivalsDue();

        for (; next < arrivals.size(); ++next)
        {
            newParts.add (*arrivals[next].part);
            newIds.add (arrivals[next].id);
        }

        rig.restore (std::move (newParts), std::move (newIds));
    }

    if (! step.changes.empty())
    {
        live.build (rig.getIds());

        for (const auto& change : step.changes)
            rig.editPart (live.find (change.id), [&] (RigPart& part) { step.applyFields (part, change, forward); });
    }

    rig.setCurrentId (forward ? step.currentAfter : step.currentBefore);
    rig.setLinkSourceId (forward ? step.linkSourceAfter : step.linkSourceBefore);

    for (const auto& state : step.states)
        if (std::find (participants.begin(), participants.end(), state.participant) != participants.end())
            state.participant->setHistoryState (forward ? state.after : state.before);
}

void RigHistory::clear()
{
    baseRevision = getRevision();
    steps.clear();
    numUndoable = 0;
    stepBytes = 0;
    canMergeIntoNewest = false;
}

//==============================================================================
RigHistory::Revision RigHistory::getRevision() const noexcept
{
    return numUndoable == 0 ? baseRevision : steps[(size_t) numUndoable - 1]->revision;
}

void RigHistory::markSaved() noexcept
{
    if (isStepOpen())
    {
        savedWhenStepEnds = true;
        rigRevisionWhenSaved = rig.getRevision();
        return;
    }

    markSaved (getRevision());
}

void RigHistory::markSaved (Revision saved) noexcept
{
    savedRevision = saved;
    canMergeIntoNewest = false;
}

size_t RigHistory::getMemoryBytes() const noexcept
{
    return stepBytes
         + beforeParts.capacity() * sizeof (RigPart)
         + beforeIds.capacity() * sizeof (PartId)
         + steps.size() * sizeof (std::unique_ptr<Step>);
}
