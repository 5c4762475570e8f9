/*
 * Checks that RigChangeWatch::update tells whether a rig differs from what it was at the previous
 * call. Each call also makes the present state the new reference, so the tests look once to set
 * it, edit, then expect true once and false after that. Floats have to be compared by their bits,
 * which the -0 and NaN cases pin down.
 */
#include "rig/RigChangeWatch.h"

#include "RigTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
    Rig makeRig()
    {
        Rig rig;
        RigPart body;
        body.name = "body";
        body.x = 10.0f;
        rig.append (body);

        RigPart arm;
        arm.name = "arm";
        arm.parent = "body";
        arm.image = juce::Image (juce::Image::ARGB, 4, 4, true);
        rig.append (arm);
        rig.setCurrentPart (1);
        return rig;
    }
}

TEST (RigChangeWatch, theFirstLookIsAChangeAndAnUntouchedRigIsNot)
{
    auto rig = makeRig();
    RigChangeWatch watch;
    EXPECT_TRUE (watch.update (rig));
    EXPECT_FALSE (watch.update (rig));
    EXPECT_FALSE (watch.update (rig));
}

TEST (RigChangeWatch, everyDescribedFieldOfEveryPartIsWatched)
{
    int seed = 0;

    for (const auto& field : RigPartFields::all())
    {
        for (int index = 0; index < 2; ++index)
        {
            // A new rig and watch for each field and part keep an unnoticed edit from being masked
            // by another one.
            auto rig = makeRig();
            RigChangeWatch watch;
            watch.update (rig);

            rigtest::changeField (rig[index], field, seed++);
            EXPECT_TRUE (watch.update (rig)) << field.key << " of part " << index;
            EXPECT_FALSE (watch.update (rig)) << field.key << " of part " << index << ", looked at again";
        }
    }
}

TEST (RigChangeWatch, everyShownStateOfTheRigIsWatched)
{
    struct Edit
    {
        const char* what;
        std::function<void (Rig&)> apply;
    };

    // The edits rely on makeRig's order, body at 0 and arm at 1, with the arm current. An == on
    // floats would miss the first edit, and the reach point changes in x alone.
    const Edit edits[] = {
        { "rot to -0",        [] (Rig& r) { r[1].rot = -0.0f; } },
        { "order",            [] (Rig& r) { r.bringToFront (0); } },
        { "a part added",     [] (Rig& r) { r.addPart ("hand", {}, {}); } },
        { "a part removed",   [] (Rig& r) { r.remove (0); } },
        { "current part",     [] (Rig& r) { r.setCurrentPart (0); } },
        { "link source",      [] (Rig& r) { r.setLinkSource (1); } },
        { "reach point",      [] (Rig& r) { r.setIkTarget ({ 5.0f, r.getIkTarget().y }); } },
        { "IK mode",          [] (Rig& r) { r.setIkMode (true); } },
        { "IK direction",     [] (Rig& r) { r.setIkDirection (0); } },
    };

    for (const auto& edit : edits)
    {
        auto rig = makeRig();
        RigChangeWatch watch;
        watch.update (rig);

        edit.apply (rig);
        EXPECT_TRUE (watch.update (rig)) << edit.what;
        EXPECT_FALSE (watch.update (rig)) << edit.what << ", looked at again";
    }
}

TEST (RigChangeWatch, aValueThatStaysNotANumberIsNoChange)
{
    auto rig = makeRig();
    // NaN is unequal to itself, so a watch using != would report a change at every look.
    rig[1].rot = std::numeric_limits<float>::quiet_NaN();
    RigChangeWatch watch;
    EXPECT_TRUE (watch.update (rig));
    EXPECT_FALSE (watch.update (rig));
}

TEST (RigChangeWatch, anEditUndoneBeforeTheNextLookIsNoChange)
{
    auto rig = makeRig();
    RigChangeWatch watch;
    watch.update (rig);

    // The arm starts at x = 0, and 0 + 1 - 1 gives exactly +0 again, so even the bits match.
    rig[1].x += 1.0f;
    rig[1].x -= 1.0f;
    EXPECT_FALSE (watch.update (rig));
}
