#pragma once

#include "core/io/SafeFileWriter.h"
#include "rig/RigPart.h"

/**
    The rig as DragonBones 5.5 files, for game engines with a DragonBones
    runtime: NAME_ske.json (the skeleton), NAME_tex.json (the atlas) and
    NAME_tex.png (one sheet holding every picture).

    Every part becomes a bone, listed parents first under one made-up root bone
    at (0, 0); parts without a parent, with an unknown parent or in a parent
    loop hang from the root (a loop loses one link; placement is absolute, so
    where it is cut changes nothing on screen). A bone is placed relative to its
    parent: the pivot's offset turned back by the parent's rotation, and the
    difference of the rotations in degrees, wrapped to [-180, 180]. The picture
    hangs on its bone with its centre at (w/2 - pivotX, h/2 - pivotY).

    Each part with a picture gets a slot, in rig-list order, which is the
    drawing order; a hidden part's slot shows nothing (displayIndex -1). Bone,
    slot, display and texture names are the part's name, made unique and
    non-empty where needed.

    Each two-bone IK set-up (a part with a parent and both lengths set)
    becomes an `ik` constraint with chain 1: the part's bone is the tip bone,
    pointing from its pivot at its IK target point and as long as that
    distance, and a target bone sits at that point, on the chain's
    grandparent (on the root with ikAbs); bendPositive is IKDir 1. The
    runtime then poses the chain at load exactly as the canvas shows it, so a
    chain that the canvas shows bent against its IKDir, or folded back on
    itself, gets no constraint.

    What DragonBones has no meaning for (the original
    names, actions and their parameters, IK set-up, lock and visibility) goes
    into the armature's "actions", one per part: runtimes keep those with
    their ints, floats and strings, where they drop a bone's userData.
*/
class DragonBonesExport final
{
public:
    /** The made-up root bone; a part of that name is renamed. */
    static constexpr const char* rootBoneName = "root";

    /** The name of every carried-data action. */
    static constexpr const char* partDataActionName = "kinemorphica";

    struct Files
    {
        juce::String skeletonJson;
        juce::String atlasJson;
        juce::MemoryBlock sheetPng;
    };

    /** Builds the three files for the name N that the files are called after
        (the atlas points at N_tex.png). Fails, building nothing, when the
        pictures do not fit one 16384 x 16384 sheet. */
    static juce::Result build (const juce::Array<RigPart>& parts, const juce::String& name, Files& files);

    /** Builds the files and writes them with writeSet. The message of a
        failure names the file. */
    static juce::Result writeFiles (const juce::Array<RigPart>& parts, const juce::File& skeletonFile);

    /** Writes built files: the skeleton to skeletonFile, the atlas and the
        sheet beside it (atlasFileFor, sheetFileFor), all three or none: an
        old set stays whole when any of them cannot be written. */
    static SafeFileWriter::SetResult writeSet (const Files& files, const juce::File& skeletonFile);

    /** The three files in the order writeSet puts them in place: the sheet
        and the atlas before the skeleton, so an engine watching the folder
        never finds a new skeleton whose pictures are missing. */
    static juce::Array<juce::File> filesOfSet (const juce::File& skeletonFile);

    /** N for a skeleton file: its name without ".json" and a trailing "_ske",
        so Hero_ske.json gives Hero. */
    static juce::String nameFor (const juce::File& skeletonFile);

    static juce::File atlasFileFor (const juce::File& skeletonFile);
    static juce::File sheetFileFor (const juce::File& skeletonFile);

    /** The skeleton file for an output the user named: OUTDIR/NAME,
        OUTDIR/NAME.json and OUTDIR/NAME_ske.json all give
        OUTDIR/NAME_ske.json; an existing folder gives the files inside it,
        named after the project. */
    static juce::File skeletonFileFor (const juce::File& output, const juce::String& projectName);

    /** Bone names for the parts, in rig-list order: the part's own name where
        it is the first of that name and usable, otherwise a unique one made
        from it. Unusable are the empty name, the root bone's name and the
        names JavaScript objects already carry ("constructor", "__proto__",
        "toString"...), which the runtime's name tables would take as taken. */
    static juce::StringArray uniqueNames (const juce::Array<RigPart>& parts);
};
