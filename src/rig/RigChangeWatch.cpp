/*
 * Compares a rig with a stored copy and replaces that copy when something differs. The update
 * method tests the list size and single values first, then compares parts pairwise through
 * sameFields, which expands into one comparison per described field. A call that finds no
 * difference returns before writing anything.
 */
#include "rig/RigChangeWatch.h"

#include "rig/RigPartFields.h"

#include <cstring>
#include <utility>

namespace
{
    bool sameBits (float a, float b) noexcept
    {
        // Unlike ==, this tells 0.0f from -0.0f, so a zero that changes sign counts as a change.
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    template <size_t index>
    bool sameField (const RigPart& a, const RigPart& b) noexcept
    {
        constexpr const auto& field = RigPartFields::fields[index];
        using Kind = RigPartFields::Kind;

        // The kind decides which member pointer is read; a kind not named here falls to the
        // picture branch.
        if constexpr (field.kind == Kind::text)
            return a.*field.text == b.*field.text;
        else if constexpr (field.kind == Kind::number)
            return sameBits (a.*field.number, b.*field.number);
        else if constexpr (field.kind == Kind::integer || field.kind == Kind::direction)
            return a.*field.integer == b.*field.integer;
        else if constexpr (field.kind == Kind::flag)
            return a.*field.flag == b.*field.flag;
        else
            return a.*field.picture == b.*field.picture;
    }

    // Unrolled at compile time: the watch looks at every part at every tick,
    // and a loop switching on each field's kind cost five times as much.
    template <size_t... indices>
    bool sameFieldsIn (const RigPart& a, const RigPart& b, std::index_sequence<indices...>) noexcept
    {
        // The fold stops at the first field that differs.
        return (sameField<indices> (a, b) && ...);
    }
}

bool RigChangeWatch::sameFields (const RigPart& a, const RigPart& b) noexcept
{
    return sameFieldsIn (a, b, std::make_index_sequence<RigPartFields::count>());
}

bool RigChangeWatch::update (const Rig& rig)
{
    const auto& parts = rig.getParts();
    // Without hasSeen, a first call on a rig matching the initial values would report no change.
    // The size test also guards the loop below, which indexes both lists up to parts.size().
    auto same = hasSeen && seen.size() == parts.size()
             && seenCurrent == rig.getCurrentIndex() && seenLinkSource == rig.getLinkSourceIndex()
             && sameBits (seenTarget[0], rig.getIkTarget().x) && sameBits (seenTarget[1], rig.getIkTarget().y)
             && seenIkMode == rig.isIkModeOn() && seenIkDir == rig.getIkDirection();

    for (int i = 0; same && i < parts.size(); ++i)
        same = sameFields (seen.getReference (i), parts.getReference (i));

    if (same)
        return false;

    // Assigning element by element keeps the storage once it has grown.
    seen.resize (parts.size());

    for (int i = 0; i < parts.size(); ++i)
        seen.getReference (i) = parts.getReference (i);

    // Each value compared above must be stored here, or one change would be reported again at
    // every later call.
    seenCurrent = rig.getCurrentIndex();
    seenLinkSource = rig.getLinkSourceIndex();
    seenTarget[0] = rig.getIkTarget().x;
    seenTarget[1] = rig.getIkTarget().y;
    seenIkMode = rig.isIkModeOn();
    seenIkDir = rig.getIkDirection();
    hasSeen = true;
    return true;
}
