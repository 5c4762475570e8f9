/*
 * Compares two parts field by field, driven by the compile-time list in RigPartFields: each index
 * becomes a template argument, the field's kind picks the member pointer to read, and the results
 * are joined by an && fold that stops at the first difference.
 */
#include "rig/RigPartFields.h"

#include <cstring>
#include <utility>

namespace
{
    bool sameBits (float a, float b) noexcept
    {
        // With == a NaN would differ from itself, and an unchanged part holding one would count as
        // changed.
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    template <size_t index>
    bool sameField (const RigPart& a, const RigPart& b) noexcept
    {
        constexpr const auto& field = RigPartFields::fields[index];
        using Kind = RigPartFields::Kind;

        // Only the branch for this field's kind is instantiated. The field's other member pointers
        // are null and must not be dereferenced.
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

    // Unrolled at compile time: a loop switching on each field's kind cost
    // five times as much, and the history compares every part of a step.
    template <size_t... indices>
    bool sameFieldsIn (const RigPart& a, const RigPart& b, std::index_sequence<indices...>) noexcept
    {
        return (sameField<indices> (a, b) && ...);
    }
}

bool RigPartFields::sameValues (const RigPart& a, const RigPart& b) noexcept
{
    return sameFieldsIn (a, b, std::make_index_sequence<RigPartFields::count>());
}
