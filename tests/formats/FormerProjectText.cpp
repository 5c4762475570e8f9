// The project and export writers and the project reader as they were before
// the files were written and read straight from and into parts: a juce::var
// tree written by our own writer, and JUCE's parser behind a pre-scan for
// nesting and long numbers. Kept only here, so the tests can show that the
// new ones give the same bytes and the same parts.

#include "FormerProjectText.h"

#include "core/text/JsonTextWriter.h"
#include "rig/ActionCatalogue.h"
#include "rig/PartNameIndex.h"
#include "rig/PartTransform.h"
#include "rig/RigPartFields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kmtest::former
{
namespace
{
    constexpr juce::int64 maximumFileSize = 256 * 1024 * 1024;
    constexpr int maximumNesting = 512;

    constexpr const char* lineEnd = "\r\n";

    /** Drops the trailing zeros of the mantissa (keeping one digit after the
        point), the exponent's "+" sign and leading zeros, and an exponent that
        is zero: "1.000000000000000e+06" becomes "1.0e6". Works in place on
        the printed characters [begin, end) and returns the new end. */
    char* shorten (char* begin, char* end) noexcept
    {
        auto* e = std::find (begin, end, 'e');
        auto* mantissaEnd = e;

        if (std::find (begin, e, '.') != e)
        {
            while (mantissaEnd > begin && mantissaEnd[-1] == '0')
                --mantissaEnd;

            if (mantissaEnd[-1] == '.')
                *mantissaEnd++ = '0';
        }

        if (e == end)
            return mantissaEnd;

        auto* exponent = e + 1;
        const auto negative = exponent != end && *exponent == '-';

        if (exponent != end && (*exponent == '+' || *exponent == '-'))
            ++exponent;

        while (exponent != end && *exponent == '0')
            ++exponent;

        if (exponent == end)
            return mantissaEnd;

        auto* out = mantissaEnd;
        *out++ = 'e';

        if (negative)
            *out++ = '-';

        // The exponent's digits move left or stay, never right.
        return std::copy (exponent, end, out);
    }

    /** The text of a finite or non-finite double as the files hold it, into
        the buffer; returns the end. std::to_chars prints exactly what the
        C library's %.15f and %.15e print, without a stream or an allocation. */
    char* printDouble (char* begin, char* end, double value) noexcept
    {
        if (! std::isfinite (value))
            return std::copy_n ("null", 4, begin);

        const auto magnitude = std::abs (value);

        if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
            return shorten (begin, std::to_chars (begin, end, value, std::chars_format::scientific, 15).ptr);

        // |value| < 1e6 here, so the int conversion is defined.
        if (value == static_cast<double> (static_cast<int> (value)))
        {
            auto* p = std::to_chars (begin, end, static_cast<int> (value)).ptr;
            *p++ = '.';
            *p++ = '0';
            return p;
        }

        return shorten (begin, std::to_chars (begin, end, value, std::chars_format::fixed, 15).ptr);
    }

    // Room for "-999999.999999999999999" and "-1.000000000000000e-308".
    constexpr size_t doubleTextSize = 40;

    void writeSpaces (std::string& out, int count)
    {
        out.append (static_cast<size_t> (count), ' ');
    }

    void writeQuoted (std::string& out, const juce::String& text)
    {
        static constexpr const char* hexDigits = "0123456789abcdef";

        out.push_back ('"');

        // juce::String holds UTF-8, so bytes of 0x80 and above are copied as
        // they are and only the ASCII specials need looking at. Plain bytes
        // go out in runs, one write per run rather than per byte.
        auto* run = text.toRawUTF8();
        auto* p = run;

        for (;; ++p)
        {
            const auto c = static_cast<unsigned char> (*p);

            if (c >= 0x20 && c != '"' && c != '\\')
                continue;

            out.append (run, static_cast<size_t> (p - run));
            run = p + 1;

            switch (c)
            {
                case 0:    out.push_back ('"'); return;
                case '"':  out.append ("\\\"", 2); break;
                case '\\': out.append ("\\\\", 2); break;
                case '\b': out.append ("\\b", 2); break;
                case '\f': out.append ("\\f", 2); break;
                case '\t': out.append ("\\t", 2); break;
                case '\r': out.append ("\\r", 2); break;
                case '\n': out.append ("\\n", 2); break;

                default:
                {
                    const char escape[] = { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 15] };
                    out.append (escape, sizeof (escape));
                    break;
                }
            }
        }
    }

    void writeText (std::string& out, const juce::String& text)
    {
        out.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void writeValue (std::string& out, const juce::var& value, int indent);

    void writeArray (std::string& out, const juce::Array<juce::var>& elements, int indent)
    {
        if (elements.isEmpty())
        {
            out.append ("[]", 2);
            return;
        }

        out.push_back ('[');
        out.append (lineEnd, 2);

        for (int i = 0; i < elements.size(); ++i)
        {
            writeSpaces (out, indent + 2);
            writeValue (out, elements.getReference (i), indent + 2);

            if (i < elements.size() - 1)
                out.push_back (',');

            out.append (lineEnd, 2);
        }

        writeSpaces (out, indent);
        out.push_back (']');
    }

    void writeObject (std::string& out, const juce::NamedValueSet& members, int indent)
    {
        if (members.isEmpty())
        {
            out.append ("{}", 2);
            return;
        }

        out.push_back ('{');
        out.append (lineEnd, 2);

        for (int i = 0; i < members.size(); ++i)
        {
            writeSpaces (out, indent + 2);
            writeQuoted (out, members.getName (i).toString());
            out.append (": ", 2);
            writeValue (out, *members.getVarPointerAt (i), indent + 2);

            if (i < members.size() - 1)
                out.push_back (',');

            out.append (lineEnd, 2);
        }

        writeSpaces (out, indent);
        out.push_back ('}');
    }

    void writeValue (std::string& out, const juce::var& value, int indent)
    {
        if (value.isString())
            writeQuoted (out, value.toString());
        else if (value.isBool())
            writeText (out, static_cast<bool> (value) ? "true" : "false");
        else if (value.isInt())
            writeText (out, juce::String (static_cast<int> (value)));
        else if (value.isInt64())
            writeText (out, juce::String (static_cast<juce::int64> (value)));
        else if (value.isDouble())
        {
            char text[doubleTextSize];
            out.append (text, static_cast<size_t> (printDouble (text, text + sizeof (text), static_cast<double> (value)) - text));
        }
        else if (auto* elements = value.getArray())
            writeArray (out, *elements, indent);
        else if (auto* object = value.getDynamicObject())
            writeObject (out, object->getProperties(), indent);
        else
            writeText (out, "null"); // void, undefined, methods and foreign objects have no JSON form
    }

    juce::String toString (const juce::var& value)
    {
        std::string out;
        writeValue (out, value, 0);
        return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
    }

    juce::var widened (float value)
    {
        return juce::var (static_cast<double> (value));
    }

    // juce::JSON::parse gathers an integer's digits in an int64 before it
    // knows whether a point or an exponent follows, and an exponent's digits
    // in an int: both overflow on long runs. Our writers never print such
    // numbers (large ones go out in exponent form, exponents have at most
    // three digits), so longer runs are refused up front.
    constexpr int maximumIntegerDigits = 18;
    constexpr int maximumExponentDigits = 9;

    bool isNumberCharacter (juce::juce_wchar c) noexcept
    {
        return juce::CharacterFunctions::isDigit (c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    }

    struct ScanResult
    {
        int depth = 0;
        bool numberTooLong = false;
    };

    /** Follows one run of number characters the way the parser reads it. */
    class NumberScan
    {
    public:
        void end() noexcept { part = Part::none; }

        /** False when the run gets more digits than the parser can gather. */
        bool take (juce::juce_wchar c) noexcept
        {
            const bool digit = juce::CharacterFunctions::isDigit (c);

            switch (part)
            {
                case Part::none:
                    part = Part::integer;
                    digits = 0;
                    return take (c);

                case Part::integer:
                    if (digit)
                        return ++digits <= maximumIntegerDigits;

                    if (c == '.')
                        part = Part::fraction;
                    else if (c == 'e' || c == 'E')
                        startExponent();
                    else if (c != '-' || digits > 0)
                        part = Part::rest;

                    return true;

                case Part::fraction:
                    if (c == 'e' || c == 'E')
                        startExponent();
                    else if (! digit)
                        part = Part::rest;

                    return true;

                case Part::exponent:
                    // Leading zeros do not count, as the parser skips them.
                    if (digit)
                        return (c == '0' && digits == 0) || ++digits <= maximumExponentDigits;

                    if (c != '+' && c != '-')
                        part = Part::rest;

                    return true;

                case Part::rest:
                    return true;
            }

            return true;
        }

    private:
        enum class Part { none, integer, fraction, exponent, rest };

        void startExponent() noexcept
        {
            part = Part::exponent;
            digits = 0;
        }

        Part part = Part::none;
        int digits = 0;
    };

    /** One pass over the text outside its strings: the deepest nesting of
        brackets and braces (stopping once it passes limit) and whether some
        number has more digits than the parser can gather. Strings may be
        quoted with " or ', as the parser accepts both, and a backslash hides
        the character after it. */
    ScanResult scan (const juce::String& text, int limit) noexcept
    {
        ScanResult result;
        int depth = 0;
        juce::juce_wchar quote = 0;
        NumberScan number;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (p.isEmpty())
                        break;

                    ++p;
                }
                else if (c == quote)
                {
                    quote = 0;
                }

                continue;
            }

            if (isNumberCharacter (c))
            {
                if (! number.take (c))
                    result.numberTooLong = true;

                continue;
            }

            number.end();

            if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > result.depth)
                    result.depth = depth;

                if (depth > limit)
                    return result;
            }
            else if ((c == ']' || c == '}') && depth > 0)
            {
                // A stray closer ends the parser's work; it must never let
                // later openers count for less.
                --depth;
            }
        }

        return result;
    }

    juce::Result parseJson (const juce::String& text, juce::var& result)
    {
        result = juce::var();
    
        if (static_cast<juce::int64> (text.getNumBytesAsUTF8()) > maximumFileSize)
            return juce::Result::fail ("not valid JSON: larger than " + juce::String (maximumFileSize / (1024 * 1024)) + " MB");
    
        const auto found = scan (text, maximumNesting);
    
        if (found.depth > maximumNesting)
            return juce::Result::fail ("not valid JSON: nested deeper than " + juce::String (maximumNesting) + " levels");
    
        if (found.numberTooLong)
            return juce::Result::fail ("not valid JSON: a number with more than " + juce::String (maximumIntegerDigits)
                                       + " digits before its point or " + juce::String (maximumExponentDigits) + " in its exponent");
    
        auto parsed = juce::JSON::parse (text, result);
    
        if (parsed.failed())
        {
            result = juce::var();
            return juce::Result::fail ("not valid JSON: " + parsed.getErrorMessage());
        }
    
        return parsed;
    }

    /** Double to float as IEEE rounding does it, spelled out because a plain
        cast of a finite double beyond the float range is undefined: values
        that round past FLT_MAX become infinite. */
    float narrowed (double value) noexcept
    {
        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());

        if (std::isfinite (value) && std::abs (value) > largest)
        {
            // Half a unit in the last place above FLT_MAX still rounds down to
            // it; the tie goes to infinity, FLT_MAX's mantissa being odd.
            const auto halfStep = std::ldexp (1.0, 103);

            if (std::abs (value) < largest + halfStep)
                return value < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();

            return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        }

        return static_cast<float> (value);
    }

    /** var's double conversion, except that a string whose exponent has more
        digits than an int holds gets a large exponent instead: the framework's
        reader would overflow an int gathering them. */
    double readDouble (const juce::var& value)
    {
        if (! value.isString())
            return static_cast<double> (value);

        const auto text = value.toString();
        auto p = text.getCharPointer().findEndOfWhitespace();

        if (*p == '+' || *p == '-')
            ++p;

        while (p.isDigit() || *p == '.')
            ++p;

        if (*p != 'e' && *p != 'E')
            return text.getDoubleValue();

        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        while (*p == '0')
            ++p;

        const auto digitsStart = p;
        int digits = 0;

        while (p.isDigit())
        {
            ++p;
            ++digits;
        }

        if (digits <= 9)
            return text.getDoubleValue();

        const auto leadingBytes = static_cast<int> (digitsStart.getAddress() - text.toRawUTF8());
        return (juce::String::fromUTF8 (text.toRawUTF8(), leadingBytes) + "999999999").getDoubleValue();
    }

    /** var's int conversion, except that a double outside the int range
        saturates (and NaN gives 0) where a plain cast would be undefined. */
    int readInt (const juce::var& value) noexcept
    {
        if (value.isDouble())
        {
            const auto d = static_cast<double> (value);

            if (std::isnan (d))
                return 0;

            if (d >= 2147483647.0)
                return std::numeric_limits<int>::max();

            if (d <= -2147483648.0)
                return std::numeric_limits<int>::min();

            return static_cast<int> (d);
        }

        return static_cast<int> (value);
    }

    using Field = RigPartFields::Field;
    using Kind = RigPartFields::Kind;

    /** A field the file keeps, with its member name made once: an Identifier
        made from text is looked up in JUCE's global string pool under a lock,
        which was the largest single cost of writing and reading a project. */
    struct SavedField
    {
        const Field* field;
        juce::Identifier key;
    };

    /** The bone members, in the order they are written. */
    const std::vector<SavedField>& savedFields()
    {
        static const auto list = []
        {
            std::vector<SavedField> saved;

            for (const auto& field : RigPartFields::all())
            {
                // A picture lives in its own file beside the project.
                jassert (! (field.saved && field.kind == Kind::picture));

                if (field.saved)
                    saved.push_back ({ &field, juce::Identifier (field.key) });
            }

            return saved;
        }();

        return list;
    }

    const juce::Identifier& bonesKey()
    {
        static const juce::Identifier key { "bones" };
        return key;
    }

    juce::var savedValue (const Field& field, const RigPart& part)
    {
        switch (field.kind)
        {
            case Kind::text:      return part.*field.text;
            case Kind::number:    return widened (part.*field.number);
            case Kind::integer:   return static_cast<int> (part.*field.integer);
            case Kind::direction: return part.*field.integer == 0 ? "CW" : "CC";
            case Kind::flag:      return part.*field.flag;
            case Kind::picture:   break;
        }

        return {};
    }

    /** Reads one member into its field; a missing member comes as a void var
        and reads as "", 0, counter-clockwise or false. */
    void readValue (const Field& field, const juce::var& value, RigPart& part)
    {
        switch (field.kind)
        {
            case Kind::text:      part.*field.text = value.toString(); break;
            case Kind::number:    part.*field.number = narrowed (readDouble (value)); break;
            case Kind::integer:   part.*field.integer = readInt (value); break;
            case Kind::direction: part.*field.integer = value.toString() == "CW" ? 0 : 1; break;
            case Kind::flag:      part.*field.flag = static_cast<bool> (value); break;
            case Kind::picture:   break;
        }
    }

    juce::var boneObject (const RigPart& part)
    {
        auto* bone = new juce::DynamicObject();
        juce::var result (bone);

        for (const auto& saved : savedFields())
            bone->setProperty (saved.key, savedValue (*saved.field, part));

        return result;
    }

    /** One element of "bones"; an element that is not an object gives the
        defaults, as every member of it reads as missing. */
    RigPart partFromElement (const juce::var& element)
    {
        RigPart part;
        const auto* bone = element.getDynamicObject();

        if (bone == nullptr)
            return part;

        for (const auto& saved : savedFields())
            readValue (*saved.field, bone->getProperty (saved.key), part);

        // The names the part table would derive, so that an export straight
        // after a load does not depend on which rows were refreshed.
        part.action = ActionCatalogue::nameOf (ActionCatalogue::Slot::first, part.actionId);
        part.action2 = ActionCatalogue::nameOf (ActionCatalogue::Slot::second, part.action2Id);

        return part;
    }

    ProjectFile::LoadResult fromParsed (const juce::Result& parsed, const juce::var& root)
    {
        ProjectFile::LoadResult result;

        if (parsed.failed())
        {
            result.error = parsed.getErrorMessage();
            return result;
        }

        const auto* object = root.getDynamicObject();

        if (object == nullptr)
        {
            result.error = root.isVoid() ? "not valid JSON: empty" : "not a project: the top level is not an object";
            return result;
        }

        result.parsed = true;

        // Iterated through the array itself: var::operator[] (int) does not
        // check its index.
        if (const auto* bones = object->getProperty (bonesKey()).getArray())
        {
            result.hasBonesArray = true;
            result.parts.ensureStorageAllocated (bones->size());

            for (const auto& element : *bones)
                result.parts.add (partFromElement (element));
        }

        return result;
    }

    /** The first part named like the parent string, or -1; an empty parent
        string is a root, as everywhere else in the rig, even when some part
        has an empty name. */
    int parentIndexOf (const PartNameIndex& names, const juce::String& parentName) noexcept
    {
        return parentName.isEmpty() ? -1 : names.find (parentName);
    }

    /** The export members' names, made once: an Identifier made from text
        is looked up in JUCE's global string pool under a lock, which was the
        largest single cost of the export. */
    struct ExportKeys
    {
        const juce::Identifier name { "name" };
        const juce::Identifier parent { "parent" };
        const juce::Identifier x { "x" };
        const juce::Identifier y { "y" };
        const juce::Identifier pivotX { "pivotX" };
        const juce::Identifier pivotY { "pivotY" };
        const juce::Identifier rotation { "rotation" };
        const juce::Identifier absPosX { "absPosX" };
        const juce::Identifier absPosY { "absPosY" };
        const juce::Identifier z { "z" };
        const juce::Identifier L1 { "L1" };
        const juce::Identifier L2 { "L2" };
        const juce::Identifier IKDir { "IKDir" };
        const juce::Identifier ikAbs { "ikAbs" };
        const juce::Identifier targetX { "targetX" };
        const juce::Identifier targetY { "targetY" };
        const juce::Identifier action { "action" };
        const juce::Identifier aMoveX { "aMoveX" };
        const juce::Identifier aMoveY { "aMoveY" };
        const juce::Identifier aRot { "aRot" };
        const juce::Identifier action2 { "action2" };
        const juce::Identifier aMove2X { "aMove2X" };
        const juce::Identifier aMove2Y { "aMove2Y" };
        const juce::Identifier aRot2 { "aRot2" };
        const juce::Identifier bones { "bones" };
    };

    const ExportKeys& exportKeys()
    {
        static const ExportKeys keys;
        return keys;
    }
}

juce::String formatDouble (double value)
{
    char text[doubleTextSize];
    return juce::String (text, static_cast<size_t> (printDouble (text, text + sizeof (text), value) - text));
}

juce::String buildProjectJson (const juce::Array<RigPart>& parts)
{
    juce::Array<juce::var> bones;
    bones.ensureStorageAllocated (parts.size());

    for (const auto& part : parts)
        bones.add (boneObject (part));

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty (bonesKey(), std::move (bones));

    return toString (rootVar);
}

ProjectFile::LoadResult parseProject (const juce::String& text)
{
    juce::var root;
    const auto parsed = parseJson (text, root);
    return fromParsed (parsed, root);
}

juce::String buildExportJson (const juce::Array<RigPart>& parts)
{
    // The parent is the first part of a name, over the whole list; one index
    // keeps that linear for big rigs.
    const auto& k = exportKeys();
    PartNameIndex names;
    names.rebuild (parts);

    juce::Array<juce::var> bones;
    bones.ensureStorageAllocated (parts.size());

    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts.getReference (i);
        auto* bone = new juce::DynamicObject();
        bones.add (juce::var (bone));

        bone->setProperty (k.name, part.name);
        bone->setProperty (k.parent, part.parent);

        const auto parentIndex = parentIndexOf (names, part.parent);
        const RigPart* grandparent = nullptr;

        if (parentIndex >= 0)
        {
            const auto& parent = parts.getReference (parentIndex);

            // The pivot as a point of the parent's picture, image pixels.
            const auto pivotInParent = canvasToPartPixels (parent, pivotOnCanvas (part));
            bone->setProperty (k.x, widened (pivotInParent.x));
            bone->setProperty (k.y, widened (pivotInParent.y));
            bone->setProperty (k.pivotX, widened (part.pivotX));
            bone->setProperty (k.pivotY, widened (part.pivotY));

            // Radians, single precision and not wrapped: -3 under 3 gives 6.
            const float rotation = part.rot - parent.rot;
            bone->setProperty (k.rotation, widened (rotation));

            const auto grandparentIndex = parentIndexOf (names, parent.parent);

            if (grandparentIndex >= 0)
                grandparent = &parts.getReference (grandparentIndex);
        }
        else
        {
            for (auto* key : { &k.x, &k.y, &k.pivotX, &k.pivotY, &k.rotation })
                bone->setProperty (*key, 0);
        }

        bone->setProperty (k.absPosX, widened (part.x));
        bone->setProperty (k.absPosY, widened (part.y));
        bone->setProperty (k.z, i + 1);
        bone->setProperty (k.L1, widened (part.L1));
        bone->setProperty (k.L2, widened (part.L2));
        bone->setProperty (k.IKDir, part.IKDir != 0 ? "CC" : "CW");
        bone->setProperty (k.ikAbs, part.ikAbs);

        if (part.L1 > 0.0f && grandparent != nullptr)
        {
            // The chain hangs from the grandparent: the tip goes out either in
            // canvas units or in the grandparent's image pixels.
            const juce::Point<float> tip { part.targetAbsX, part.targetAbsY };
            const auto target = part.ikAbs ? tip : canvasToPartPixels (*grandparent, tip);
            bone->setProperty (k.targetX, widened (target.x));
            bone->setProperty (k.targetY, widened (target.y));
        }

        bone->setProperty (k.action, part.action);
        bone->setProperty (k.aMoveX, widened (part.aMoveX));
        bone->setProperty (k.aMoveY, widened (part.aMoveY));
        bone->setProperty (k.aRot, widened (part.aRot));
        bone->setProperty (k.action2, part.action2);
        bone->setProperty (k.aMove2X, widened (part.aMove2X));
        bone->setProperty (k.aMove2Y, widened (part.aMove2Y));
        bone->setProperty (k.aRot2, widened (part.aRot2));
    }

    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty (k.bones, std::move (bones));

    return toString (rootVar);
}
}
