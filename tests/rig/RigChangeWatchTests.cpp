#include "rig/RigChangeWatch.h"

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

TEST (RigChangeWatch, everyShownFieldAndStateIsWatched)
{
    struct Edit
    {
        const char* what;
        std::function<void (Rig&)> apply;
    };

    const Edit edits[] = {
        { "name",             [] (Rig& r) { r[1].name = "leg"; } },
        { "parent",           [] (Rig& r) { r[1].parent = {}; } },
        { "picture",          [] (Rig& r) { r[1].image = juce::Image (juce::Image::ARGB, 4, 4, true); } },
        { "x",                [] (Rig& r) { r[1].x += 1.0f; } },
        { "y",                [] (Rig& r) { r[1].y -= 1.0f; } },
        { "pivotX",           [] (Rig& r) { r[1].pivotX = 3.0f; } },
        { "pivotY",           [] (Rig& r) { r[1].pivotY = 3.0f; } },
        { "rot",              [] (Rig& r) { r[1].rot = 1.0e-7f; } },
        { "rot to -0",        [] (Rig& r) { r[1].rot = -0.0f; } },
        { "selected",         [] (Rig& r) { r[1].selected = true; } },
        { "parentOfSelected", [] (Rig& r) { r[0].parentOfSelected = true; } },
        { "locked",           [] (Rig& r) { r[1].locked = true; } },
        { "visible",          [] (Rig& r) { r[1].visible = false; } },
        { "ikBaseX",          [] (Rig& r) { r[1].ikBaseX = 2.0f; } },
        { "L1",               [] (Rig& r) { r[1].L1 = 2.0f; } },
        { "L2",               [] (Rig& r) { r[1].L2 = 2.0f; } },
        { "targetX",          [] (Rig& r) { r[1].targetX = 2.0f; } },
        { "targetAbsY",       [] (Rig& r) { r[1].targetAbsY = 2.0f; } },
        { "IKDir",            [] (Rig& r) { r[1].IKDir = 0; } },
        { "ikAbs",            [] (Rig& r) { r[1].ikAbs = true; } },
        { "actionId",         [] (Rig& r) { r[1].actionId = 3; } },
        { "action",           [] (Rig& r) { r[1].action = "Shake"; } },
        { "aMoveX",           [] (Rig& r) { r[1].aMoveX = 1.5f; } },
        { "aRot2",            [] (Rig& r) { r[1].aRot2 = 1.5f; } },
        { "action2",          [] (Rig& r) { r[1].action2 = "BeatHit"; } },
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

    rig[1].x += 1.0f;
    rig[1].x -= 1.0f;
    EXPECT_FALSE (watch.update (rig));
}
