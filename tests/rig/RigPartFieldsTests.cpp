#include "rig/RigPartFields.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <utility>

namespace
{
    // Converts to the type of any member, so brace-initialising a RigPart
    // from n of these compiles exactly when RigPart has at least n members.
    struct AnyMember
    {
        template <typename T>
        operator T() const;
    };

    template <typename T, typename... Members>
    constexpr auto initialisableFrom (int) -> decltype (T { std::declval<Members>()... }, true)
    {
        return true;
    }

    template <typename T, typename...>
    constexpr bool initialisableFrom (...)
    {
        return false;
    }

    template <typename T, typename... Members>
    constexpr size_t memberCount()
    {
        if constexpr (initialisableFrom<T, Members..., AnyMember> (0))
            return memberCount<T, Members..., AnyMember>();
        else
            return sizeof... (Members);
    }

    // A member added to the record without a line in the description stops
    // the build here rather than going unsaved and unwatched.
    static_assert (memberCount<RigPart>() == RigPartFields::count,
                   "every member of RigPart needs its line in RigPartFields");

    /** Where a field's member lies in a part, to tell two members apart
        whatever their types. */
    std::ptrdiff_t offsetOf (const RigPartFields::Field& field)
    {
        static const RigPart part;
        const auto* base = reinterpret_cast<const char*> (&part);
        using Kind = RigPartFields::Kind;

        switch (field.kind)
        {
            case Kind::text:      return reinterpret_cast<const char*> (&(part.*field.text)) - base;
            case Kind::number:    return reinterpret_cast<const char*> (&(part.*field.number)) - base;
            case Kind::integer:
            case Kind::direction: return reinterpret_cast<const char*> (&(part.*field.integer)) - base;
            case Kind::flag:      return reinterpret_cast<const char*> (&(part.*field.flag)) - base;
            case Kind::picture:   return reinterpret_cast<const char*> (&(part.*field.picture)) - base;
        }

        return -1;
    }
}

TEST (RigPartFields, EveryMemberIsDescribedOnceUnderAKeyOfItsOwn)
{
    std::set<std::ptrdiff_t> members;
    std::set<std::string> keys;

    for (const auto& field : RigPartFields::all())
    {
        EXPECT_TRUE (members.insert (offsetOf (field)).second) << field.key << " describes a member already described";
        EXPECT_TRUE (keys.insert (field.key).second) << field.key << " is used twice";
    }

    EXPECT_EQ (members.size(), RigPartFields::count);
}
