#pragma once

#include "rig/RigPart.h"

#include <cstddef>
#include <iterator>

/**
    The one description of a part's fields: for every member of RigPart, the
    key the project file writes it under, the member itself, what kind of
    value it holds and whether the project file keeps it.

    The project reader and writer, the command-line check and the tests walk
    this list instead of naming the fields themselves, so a new field is its
    member in RigPart plus one line of the list below.
*/
class RigPartFields final
{
public:
    /** What a field holds, and so how it is compared, written and read. */
    enum class Kind
    {
        text,       // juce::String
        number,     // float; written widened to double, non-finite as null
        integer,    // juce::int32
        direction,  // juce::int32 bend direction, 0 = clockwise; written "CW" or "CC"
        flag,       // bool
        picture     // juce::Image, compared by identity; never written
    };

    /** Whether the project file keeps a field. One that it does not loads
        as its default from RigPart's declaration. */
    enum class Saved
    {
        no,
        yes
    };

    struct Field
    {
        // The kind follows from the member's type; an integer member may be
        // a direction instead.
        constexpr Field (const char* k, juce::String RigPart::* m, Saved s) noexcept
            : key (k), kind (Kind::text), saved (s == Saved::yes), text (m) {}
        constexpr Field (const char* k, float RigPart::* m, Saved s) noexcept
            : key (k), kind (Kind::number), saved (s == Saved::yes), number (m) {}
        constexpr Field (const char* k, juce::int32 RigPart::* m, Saved s, Kind integerKind = Kind::integer) noexcept
            : key (k), kind (integerKind), saved (s == Saved::yes), integer (m) {}
        constexpr Field (const char* k, bool RigPart::* m, Saved s) noexcept
            : key (k), kind (Kind::flag), saved (s == Saved::yes), flag (m) {}
        constexpr Field (const char* k, juce::Image RigPart::* m, Saved s) noexcept
            : key (k), kind (Kind::picture), saved (s == Saved::yes), picture (m) {}

        /** The member's name in a project file's bone object; a field the
            file does not keep has the record member's own name here. */
        const char* key;
        Kind kind;
        bool saved;

        // The member, under the pointer of its kind; the others are null.
        juce::String RigPart::* text = nullptr;
        float RigPart::* number = nullptr;
        juce::int32 RigPart::* integer = nullptr;   // integer and direction
        bool RigPart::* flag = nullptr;
        juce::Image RigPart::* picture = nullptr;
    };

    /** Every field of a part: the saved ones in the order a save writes them,
        then the ones only a running editor holds. Defined below, as a
        constant, so that a walk over it can be unrolled at compile time. */
    static const Field fields[];
    static const size_t count;

    /** The fields, for range-for. */
    struct List
    {
        const Field* first;
        const Field* last;

        constexpr const Field* begin() const noexcept { return first; }
        constexpr const Field* end() const noexcept   { return last; }
        constexpr size_t size() const noexcept        { return static_cast<size_t> (last - first); }
    };

    static constexpr List all() noexcept;

    /** Whether two parts hold the same value in every field: floats by their
        bits (a NaN that stays NaN is the same, -0 is not 0), pictures by
        identity. */
    static bool sameValues (const RigPart& a, const RigPart& b) noexcept;
};

// clang-format off
inline constexpr RigPartFields::Field RigPartFields::fields[] =
{
    // The project file's bone members, in the order a save writes them.
    { "name",             &RigPart::name,             Saved::yes },
    { "parent",           &RigPart::parent,           Saved::yes },
    { "x",                &RigPart::x,                Saved::yes },
    { "y",                &RigPart::y,                Saved::yes },
    { "pivotX",           &RigPart::pivotX,           Saved::yes },
    { "pivotY",           &RigPart::pivotY,           Saved::yes },
    { "rot",              &RigPart::rot,              Saved::yes },
    { "targetX",          &RigPart::targetX,          Saved::yes },
    { "targetY",          &RigPart::targetY,          Saved::yes },
    { "targetAbsX",       &RigPart::targetAbsX,       Saved::yes },
    { "targetAbsY",       &RigPart::targetAbsY,       Saved::yes },
    { "L1",               &RigPart::L1,               Saved::yes },
    { "L2",               &RigPart::L2,               Saved::yes },
    { "IKDir",            &RigPart::IKDir,            Saved::yes, Kind::direction },
    { "ikAbs",            &RigPart::ikAbs,            Saved::yes },
    { "actionId",         &RigPart::actionId,         Saved::yes },
    { "aMoveX",           &RigPart::aMoveX,           Saved::yes },
    { "aMoveY",           &RigPart::aMoveY,           Saved::yes },
    { "aRot",             &RigPart::aRot,             Saved::yes },
    { "action2Id",        &RigPart::action2Id,        Saved::yes },
    { "aMove2X",          &RigPart::aMove2X,          Saved::yes },
    { "aMove2Y",          &RigPart::aMove2Y,          Saved::yes },
    { "aRot2",            &RigPart::aRot2,            Saved::yes },
    { "locked",           &RigPart::locked,           Saved::yes },

    // What only a running editor holds: the picture comes from its own file,
    // selection and visibility belong to the session, the IK base is set when
    // IK starts, and the action names follow from the ids.
    { "image",            &RigPart::image,            Saved::no },
    { "selected",         &RigPart::selected,         Saved::no },
    { "parentOfSelected", &RigPart::parentOfSelected, Saved::no },
    { "visible",          &RigPart::visible,          Saved::no },
    { "ikBaseX",          &RigPart::ikBaseX,          Saved::no },
    { "ikBaseY",          &RigPart::ikBaseY,          Saved::no },
    { "action",           &RigPart::action,           Saved::no },
    { "action2",          &RigPart::action2,          Saved::no },
};
// clang-format on

inline constexpr size_t RigPartFields::count = std::size (RigPartFields::fields);

constexpr RigPartFields::List RigPartFields::all() noexcept
{
    return { fields, fields + count };
}
