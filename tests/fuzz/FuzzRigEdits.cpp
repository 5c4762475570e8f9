// A byte stream read as a sequence of edits on a small rig. After every step
// currentPart and linkSource name a live part (the one they named before) or
// none, and every float of the rig is finite, since every input float is. A
// walk that never ends shows up as libFuzzer's timeout.

#include "FuzzCheck.h"
#include "FuzzTargets.h"
#include "FuzzInput.h"
#include "SilentLogger.h"

#include "formats/project/ProjectFile.h"
#include "rig/Rig.h"
#include "rig/RigPartFields.h"

#include <cmath>

namespace
{
    // Bounds the number of parts, and with it the pairwise scan that checkLinks makes after every
    // step. Only editAdd needs to test it, since no other edit here adds a part.
    constexpr int maximumParts = 12;
    // "arm" stands twice, so it is drawn for two of nine remainders. Parts may share a name or
    // have none, which makes the lookup of a parent by name ambiguous on purpose.
    const char* const names[] = { "", "background", "torso", "arm", "hand", "arm", "a/b", "~x", "\xc3\xa9" };

    // The position of an edit is its code in the input: a byte modulo numEdits (20) picks it, so
    // 21 means editRemove. Inserting or reordering entries changes what existing inputs do;
    // numEdits must stay last.
    enum Edit
    {
        editAdd, editRemove, editBringToFront, editLink, editClearParent, editMove, editRotate, editSetPivot, editSetTargetPoint,
        editSelectCurrent, editSelectLinkSource, editIkOn, editIkOff, editSolveIK, editSaveAndLoad, editSetParentName, editRename,
        editResetRotation, editClearRig, editSetDirection, numEdits
    };

    /** Each part carries its own tag in `action` (which no rig edit reads or
        writes), so the check can tell which part a reference lands on. */
    struct Shadow
    {
        // Only ever counts up, so a removed part's tag is never given to a later one and a stale
        // reference cannot match by chance.
        int nextTag = 1;
        juce::String current, linkSource;   // tag of the referenced part, or empty for none

        void tag (Rig& rig, int index)      { rig.editPart (index, [this] (RigPart& part) { part.action = "#" + juce::String (nextTag++); }); }
    };

    bool isFiniteFloat (float f) noexcept   { return std::isfinite (f); }

    // Covers the number fields that are not saved as well, and the IK target, which the rig holds
    // outside its parts.
    void checkFinite (const Rig& rig)
    {
        KM_FUZZ_CHECK (isFiniteFloat (rig.getIkTarget().x) && isFiniteFloat (rig.getIkTarget().y));

        for (const auto& p : rig.getParts())
            for (const auto& field : RigPartFields::all())
                if (field.kind == RigPartFields::Kind::number)
                    KM_FUZZ_CHECK (isFiniteFloat (p.*field.number));
    }

    // Compares by tag because an index may rightly change: when the current part is brought to
    // front from index 0 of 4, the current index must become 3 and still carry the same tag.
    void checkReference (const Rig& rig, int index, const juce::String& expectedTag)
    {
        if (expectedTag.isEmpty())
        {
            KM_FUZZ_CHECK (index == -1);
            return;
        }

        KM_FUZZ_CHECK (rig.isValidIndex (index));
        KM_FUZZ_CHECK (rig[index].action == expectedTag);
    }

    /** The rig's indexed links agree with a scan from index 0, whatever was
        edited and noted before. */
    void checkLinks (const Rig& rig)
    {
        for (int i = 0; i < rig.size(); ++i)
        {
            int scanned = -1;

            // An empty parent name ends the scan at once, so an unlinked part expects -1 even when
            // some part has an empty name. Otherwise the first part with the name wins, which may
            // be part i itself.
            for (int j = 0; j < rig.size() && rig[i].parent.isNotEmpty(); ++j)
            {
                if (rig[j].name == rig[i].parent)
                {
                    scanned = j;
                    break;
                }
            }

            KM_FUZZ_CHECK (rig.findParentOf (i) == scanned);
        }
    }

    // An index outside the rig gives the empty tag, the same value Shadow uses for no reference,
    // so callers can store the result directly.
    juce::String tagAt (const Rig& rig, int index)
    {
        return rig.isValidIndex (index) ? rig[index].action : juce::String();
    }

    /** An index into the rig or just outside it (-1 or size), as a stale
        caller might pass. */
    int pickIndex (kmfuzz::FuzzInput& in, const Rig& rig)
    {
        // With 4 parts this is below (6) - 1, so -1 to 4. With an empty rig it is -1 or 0, both
        // invalid.
        return in.below (rig.size() + 2) - 1;
    }

    juce::Point<float> pickPoint (kmfuzz::FuzzInput& in)
    {
        const auto x = in.smallFloat();
        return { x, in.smallFloat() };
    }

    // Gives every input the same start: background stands alone, hand hangs on arm and arm on
    // torso. The tags run from "#1" to "#4" in index order.
    void startRig (Rig& rig, Shadow& shadow)
    {
        const juce::Image pixel (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());

        for (auto* name : { "background", "torso", "arm", "hand" })
        {
            const auto index = rig.addPart (name, pixel, { 10.0f, 20.0f });
            shadow.tag (rig, index);
        }

        rig.linkToParent (2, 1);
        rig.linkToParent (3, 2);
        rig.editPart (3, [&] (RigPart& edited) { edited.pivotX = 4.0f; });
    }
}


// The rig and its shadow are built anew for each input, so a failure can be replayed from its
// bytes alone.
int kmfuzz::fuzzRigEdits (const uint8_t* data, size_t size)
{
    kmfuzz::FuzzInput in (data, size);
    Rig rig;
    Shadow shadow;
    startRig (rig, shadow);

    // A save and load costs as much as some hundred edits: one per input
    // (the loader has a harness of its own) keeps the run fast.
    int savesLeft = 1;

    // Each round takes at least one byte, so the loop ends. An edit whose arguments run past the
    // end reads zeros, which makes its picked index -1.
    while (! in.isExhausted())
    {
        switch (in.below (numEdits))
        {
            case editAdd:
                // At the cap no argument is read, so the next byte is taken as the next edit.
                if (rig.size() < maximumParts)
                {
                    const auto index = rig.addPart (names[in.below (juce::numElementsInArray (names))], {}, pickPoint (in));
                    shadow.tag (rig, index);
                }
                break;

            case editRemove:
            {
                const auto index = pickIndex (in, rig);
                // Must be read before the removal, after which the index no longer names this
                // part. A reference to the removed part is expected to become none, not to pass to
                // another part.
                const auto tag = tagAt (rig, index);

                if (tag.isNotEmpty() && tag == shadow.current)      shadow.current = {};
                if (tag.isNotEmpty() && tag == shadow.linkSource)   shadow.linkSource = {};

                rig.remove (index);
                break;
            }

            case editBringToFront:
            {
                const auto index = pickIndex (in, rig);
                const auto tag = tagAt (rig, index);
                const auto newIndex = rig.bringToFront (index);
                // A bad index must give -1; a good one must return the last place, and the same
                // part must be found there.
                KM_FUZZ_CHECK (tag.isEmpty() ? newIndex == -1 : (newIndex == rig.size() - 1 && rig[newIndex].action == tag));
                break;
            }

            case editLink:
            {
                const auto child = pickIndex (in, rig);
                const auto candidate = pickIndex (in, rig);
                // Whether the link was made or refused is not tested here; checkLinks only asks
                // that the result agrees with the names.
                rig.linkToParent (child, candidate);
                break;
            }

            case editClearParent:
                rig.clearParent (pickIndex (in, rig));
                break;

            case editMove:
            {
                const auto index = pickIndex (in, rig);
                // Read in a statement of its own because C++ leaves the order of argument
                // evaluation open; two reads within the call could swap dx and dy between
                // compilers.
                const auto dx = in.smallFloat();
                rig.moveWithDescendants (index, dx, in.smallFloat());
                break;
            }

            case editRotate:
            {
                const auto index = pickIndex (in, rig);
                // Scales the range to [-8, 8), in steps of 1/4096.
                const auto angle = in.smallFloat() / 256.0f;
                rig.rotateWithDescendants (index, angle, pickPoint (in));
                break;
            }

            case editSetPivot:
            {
                const auto index = pickIndex (in, rig);
                rig.setPivot (index, pickPoint (in));
                break;
            }

            case editSetTargetPoint:
            {
                const auto index = pickIndex (in, rig);
                rig.setTargetPoint (index, pickPoint (in));
                break;
            }

            case editSelectCurrent:
            {
                const auto index = pickIndex (in, rig);
                rig.setCurrentPart (index);
                // A bad index leaves the empty tag here, so the rig must drop its earlier
                // selection instead of keeping it.
                shadow.current = tagAt (rig, index);
                break;
            }

            case editSelectLinkSource:
            {
                const auto index = pickIndex (in, rig);
                rig.setLinkSource (index);
                shadow.linkSource = tagAt (rig, index);
                break;
            }

            case editIkOn:
                // Mode and begin go together here and are undone in reverse order by editIkOff,
                // but the input may repeat either edit or solve without one.
                rig.setIkMode (true);
                rig.beginIK();
                break;

            case editIkOff:
                rig.endIK();
                rig.setIkMode (false);
                break;

            case editSolveIK:
            {
                const auto target = pickPoint (in);
                rig.setIkTarget ({ target.x, target.y });
                rig.applyIK();
                break;
            }

            case editSaveAndLoad:
            {
                // The count drops before anything is saved; later requests do nothing, yet the
                // checks after the switch still run.
                if (savesLeft-- <= 0)
                    break;

                const auto loaded = ProjectFile::parseProject (ProjectFile::buildProjectJson (rig.getParts()));

                if (loaded.parsed)
                {
                    KM_FUZZ_CHECK (loaded.parts.size() == rig.size());
                    // Replacing the parts must leave both references at none, even if the same
                    // parts come back. Each part then gets a new tag, whatever its action held
                    // after loading.
                    rig.replaceAll (loaded.parts);
                    shadow.current = {};
                    shadow.linkSource = {};

                    for (int i = 0; i < rig.size(); ++i)
                        shadow.tag (rig, i);
                }
                break;
            }

            case editSetParentName:
            {
                // What a hand-edited file can hold: links that loop, or a part
                // that is its own parent, which linkToParent would refuse.
                const auto child = pickIndex (in, rig);
                const auto parent = pickIndex (in, rig);

                if (rig.isValidIndex (child))
                {
                    // No entry of names is "nobody", so that link must resolve to -1. A chosen
                    // parent with an empty name unlinks the child.
                    const auto parentName = rig.isValidIndex (parent) ? rig[parent].name : juce::String ("nobody");
                    rig.editPart (child, [&] (RigPart& edited) { edited.parent = parentName; });
                }

                break;
            }

            case editRename:
            {
                const auto index = pickIndex (in, rig);
                const auto name = names[in.below (juce::numElementsInArray (names))];

                if (rig.isValidIndex (index))
                {
                    // Only this part's name changes. Children still hold the old name, so they may
                    // lose their parent or find another part of that name, and the rig's links
                    // must follow. The tag stays, so references must too.
                    rig.editPart (index, [&] (RigPart& edited) { edited.name = name; });
                }

                break;
            }

            case editResetRotation:
                // The current index may be -1, so this also tries the call with no part selected.
                rig.resetRotation (rig.getCurrentIndex());
                break;

            case editClearRig:
                // Only a byte divisible by 4 clears, so most of these edits leave the rig built so
                // far in place.
                if (in.below (4) == 0)
                {
                    rig.clear();
                    shadow.current = {};
                    shadow.linkSource = {};
                }
                break;

            case editSetDirection:
            {
                rig.setIkDirection (in.below (3) - 1);
                const auto index = pickIndex (in, rig);

                // The direction byte is read only for a valid index; both directions range from -1
                // to 1.
                if (rig.isValidIndex (index))
                    rig.editPart (index, [&] (RigPart& edited) { edited.IKDir = in.below (3) - 1; });
                break;
            }

            default:
                break;
        }

        // Runs after edits that did nothing too, so a refused edit must also leave references,
        // floats and links sound.
        checkReference (rig, rig.getCurrentIndex(), shadow.current);
        checkReference (rig, rig.getLinkSourceIndex(), shadow.linkSource);
        checkFinite (rig);
        checkLinks (rig);
    }

    return 0;
}

#ifndef KINEMORPHICA_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kmfuzz::SilentLogger::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return kmfuzz::fuzzRigEdits (data, size);
}
#endif
