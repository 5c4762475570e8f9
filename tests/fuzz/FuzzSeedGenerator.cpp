// Writes the seed corpora of the fuzz harnesses into OUT/{project,picture,
// settings,rig,openraster,psd,recovery}: small valid files of each kind and the damaged shapes the
// loader and decoder tests use. Usage: kinemorphica_fuzz_seeds OUT

#include "support/PictureFixtures.h"
#include "support/ZipFixtures.h"
#include "support/PsdFixtures.h"
#include "pictures/PictureDecoder.h"
#include "session/RecoveryStore.h"
#include "rig/RigPartFields.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
    using kmtest::PictureFixtures;

    // One output folder with its own running number. The writers take it by reference and call add
    // for one seed after another, so a seed's number is its place in the order of those calls.
    // Inserting a seed in the middle therefore renumbers the ones after it.
    struct Corpus
    {
        juce::File folder;
        // Both the number the next seed gets and, once a writer has returned, the total that main
        // prints.
        int count = 0;

        void add (const void* data, size_t size)
        {
            // The names run seed-0000, seed-0001 and so on. The zeros keep name order equal to
            // writing order up to 9999, and a second run overwrites the files with the same
            // numbers.
            folder.getChildFile ("seed-" + juce::String (count++).paddedLeft ('0', 4)).replaceWithData (data, size);
        }

        // Binary seeds come through here with their exact length, so zero bytes inside them
        // survive.
        void add (const juce::MemoryBlock& block)    { add (block.getData(), block.getSize()); }
        // String literals land here too. The text is written as UTF-8 without the closing NUL,
        // since getNumBytesAsUTF8 does not count it.
        void add (const juce::String& text)          { add (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

        /** The file and a few of its prefixes, the cut most loaders trip on. */
        void addWithPrefixes (const juce::MemoryBlock& block)
        {
            // The whole block comes first, so one call adds four seeds.
            add (block);

            // The cast drops the fraction of a byte: a block of 105 bytes is cut to 10, 52 and 94
            // bytes.
            for (auto fraction : { 0.1, 0.5, 0.9 })
                add (PictureFixtures::prefix (block, (size_t) ((double) block.getSize() * fraction)));
        }
    };

    //==========================================================================
    juce::String bone (const juce::String& name, const juce::String& parent, const juce::String& numbers = "0.0",
                       const juce::String& direction = "\"CC\"", const juce::String& flags = "false")
    {
        using Kind = RigPartFields::Kind;
        // The arguments are pieces of JSON, not plain values: a name arrives with its own quotes.
        // That lets a caller put an array, an object or null where a string belongs. The lines are
        // gathered first and joined at the end, so no comma follows the last field.
        juce::StringArray lines;

        // The fields come from the rig's own table, so a saved field added there shows up in the
        // seeds without an edit here, as long as its kind has a case below.
        for (const auto& field : RigPartFields::all())
        {
            // A field that is not saved is left out, which keeps the seeds to the keys marked as
            // saved in the table.
            if (! field.saved)
                continue;

            juce::String value;

            // The value depends on the kind and not on the single field: one call gives the same
            // text to each number field, and likewise to each direction and each flag.
            switch (field.kind)
            {
                // Only the key "name" takes the name; the other text fields take the parent.
                case Kind::text:      value = juce::String (field.key) == "name" ? name : parent; break;
                case Kind::number:    value = numbers; break;
                case Kind::integer:   value = "0"; break;
                case Kind::direction: value = direction; break;
                case Kind::flag:      value = flags; break;
                // This continue belongs to the loop around the switch, so a picture field skips
                // lines.add below and leaves no empty value behind.
                case Kind::picture:   continue;
            }

            lines.add ("\"" + juce::String (field.key) + "\": " + value);
        }

        return "    {\r\n      " + lines.joinIntoString (",\r\n      ") + "\r\n    }";
    }

    // Wraps the texts made by bone into a project document with Windows line ends. The entries are
    // joined as they are, so a broken entry stays broken in the result.
    juce::String project (const juce::StringArray& bones)
    {
        // Joining nothing in the form below would leave a blank line between the brackets, so the
        // empty list is written as a plain pair.
        if (bones.isEmpty())
            return "{\r\n  \"bones\": []\r\n}";

        return "{\r\n  \"bones\": [\r\n" + bones.joinIntoString (",\r\n") + "\r\n  ]\r\n}";
    }

    void writeProjectSeeds (Corpus& c)
    {
        // Four bones in a row, each naming the one before it as its parent. Their numbers cover
        // several spellings: plain decimals, the long decimal a float 0.1 turns into when widened
        // to double, and an exponent.
        const auto chain = project ({ bone ("\"background\"", "\"\""),
                                      bone ("\"torso\"", "\"background\"", "120.0"),
                                      bone ("\"arm\"", "\"torso\"", "0.100000001490116", "\"CW\"", "true"),
                                      bone ("\"hand\"", "\"arm\"", "1.234567e6") });
        c.add (chain);
        c.add (project ({}));
        c.add (project ({ bone ("\"a\"", "\"\"") }));
        c.add (project ({ bone ("\"h\\u00e9ros \\\"q\\\" \\\\\"", "\"\"", "-0.0") }));
        // Broken parent links: first a bone that is its own parent, then on the next line two
        // bones that name each other. Following parents without a check would go round for ever in
        // both.
        c.add (project ({ bone ("\"self\"", "\"self\"") }));
        c.add (project ({ bone ("\"a\"", "\"b\""), bone ("\"b\"", "\"a\"") }));
        // Names that would lead out of the project folder if they were used as paths without a
        // check: a step up, an absolute path and a home shortcut.
        c.add (project ({ bone ("\"../outside\"", "\"\""), bone ("\"/etc/passwd\"", "\"\""), bone ("\"~root\"", "\"\"") }));
        // Three different overflows: 1e999 is past the range of a double, 1e39 fits a double but
        // not a float, whose limit is about 3.4e38, and thirty digits are more than a 64-bit
        // integer can hold.
        c.add (project ({ bone ("\"big\"", "\"\"", "1e999"), bone ("\"float\"", "\"\"", "1e39"),
                          bone ("\"digits\"", "\"\"", "123456789012345678901234567890") }));
        // Values of a neighbouring type: numbers and flags as strings, and the direction as a
        // number. The next two seeds go further, with arrays, objects and null in those places.
        c.add (project ({ bone ("\"strings\"", "\"\"", "\"12.5\"", "12", "\"true\"") }));
        c.add (project ({ bone ("[1]", "{}", "[]", "[\"CW\"]", "{}") }));
        c.add (project ({ bone ("\"n\"", "null", "null", "null", "null") }));
        c.add (project ({ bone ("\"nan\"", "\"\"", "\"nan\"") }));
        c.add (project ({ bone ("\"inf\"", "\"\"", "\"-inf\"") }));
        // The list itself is well formed here but none of its entries is an object. The seeds
        // after it give "bones" the wrong type, leave it out, or start the document with something
        // other than an object.
        c.add ("{\r\n  \"bones\": [1, \"two\", null, [], true]\r\n}");
        c.add ("{\"bones\": 5}");
        c.add ("{\"other\": [], \"bones\": {}}");
        c.add ("{}");
        c.add ("[{\"bones\": []}]");
        c.add ("\"bones\"");
        c.add ("42");
        c.add ("not json at all");
        c.add (juce::String());

        juce::MemoryBlock invalidUtf8;
        invalidUtf8.append ("{\"bones\": [{\"name\": \"", 22);
        // Three kinds of broken UTF-8: 0xff and 0xfe occur nowhere in valid text, 0xc3 must be
        // followed by a continuation byte and 0x28 is none, and 0xe2 0x82 is a three-byte
        // character that stops before its last byte.
        invalidUtf8.append ("\xff\xfe\xc3\x28\xe2\x82", 6);
        invalidUtf8.append ("\", \"x\": 1}]}", 12);
        c.add (invalidUtf8);

        // The pointer belongs to chain, which lives to the end of this function, so it is still
        // valid when the next line copies the bytes.
        const auto utf8Text = chain.toRawUTF8();
        c.addWithPrefixes (juce::MemoryBlock (utf8Text, chain.getNumBytesAsUTF8()));

        // The brackets are balanced, so depth is the only unusual thing about these documents. 511
        // and 513 lie on either side of 512, and the outer object adds one level more.
        for (auto depth : { 100, 511, 513 })
            c.add ("{\"bones\": " + juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth) + "}");

        // The same idea with objects: 200 of them inside each other around a single number, each
        // closed again.
        c.add ("{\"bones\": [" + juce::String::repeatedString ("{\"a\":", 200) + "1" + juce::String::repeatedString ("}", 200) + "]}");
        // The brackets stand inside strings and nest nothing. Code that counts depth without
        // minding quotes would see eight levels that are not there.
        c.add ("{\"bones\": [{\"name\": \"[[[[{{{{\", \"parent\": \"]]]]}}}}\"}]}");
    }

    //==========================================================================
    PictureFixtures::Png smallPng (int colourType, int bitDepth, bool interlaced)
    {
        // At 5 x 3 an interlaced file has an empty pass, since the third Adam7 pass starts at row
        // 4, and rows of 1 or 2 bits a pixel end inside a byte.
        PictureFixtures::Png png;
        png.width = 5;
        png.height = 3;
        png.colourType = colourType;
        png.bitDepth = bitDepth;
        png.interlaced = interlaced;

        const int channels = colourType == PictureFixtures::grey ? 1
                           : colourType == PictureFixtures::rgb ? 3
                           : colourType == PictureFixtures::palette ? 1
                           : colourType == PictureFixtures::greyAlpha ? 2 : 4;
        // Palette samples are indices and must stay within the four entries set below, whatever
        // the bit depth. For the other types the largest sample follows from the depth: 1 bit
        // gives 1, 8 bits 255, 16 bits 65535.
        const int maximum = colourType == PictureFixtures::palette ? 3 : (1 << bitDepth) - 1;

        // A fixed pattern keeps the seeds the same from run to run. With 8 bits it goes 0, 37, 74
        // and wraps at the eighth sample to 259 % 256 = 3; with a palette it steps through 0, 1,
        // 2, 3.
        for (int i = 0; i < png.width * png.height * channels; ++i)
            png.samples.push_back ((i * 37) % (maximum + 1));

        if (colourType == PictureFixtures::palette)
        {
            png.paletteEntries = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
            // Alphas for the first two entries only. In PNG the entries past the end of this list
            // are opaque.
            png.transparency = { 0, 128 };
        }

        return png;
    }

    // Takes the block by value, so the caller's file stays whole and can serve for the next seed.
    juce::MemoryBlock flipped (juce::MemoryBlock block, size_t offset)
    {
        // MemoryBlock's operator[] checks no range, so an offset past the end has to be caught
        // here; the copy then goes back unchanged. XOR with a value other than zero changes the
        // byte in each case.
        if (offset < block.getSize())
            block[(int) offset] = (char) (block[(int) offset] ^ 0x5a);

        return block;
    }

    void writePictureSeeds (Corpus& c)
    {
        // Kept in a variable because the prefixes, the chunk offsets and the patched sizes below
        // all start from this one file.
        const auto rgba = PictureFixtures::makePng (smallPng (PictureFixtures::rgba, 8, false));
        c.addWithPrefixes (rgba);
        c.add (PictureFixtures::makePng (smallPng (PictureFixtures::palette, 8, false)));
        c.add (PictureFixtures::makePng (smallPng (PictureFixtures::palette, 2, true)));
        c.add (PictureFixtures::makePng (smallPng (PictureFixtures::rgba, 16, false)));
        c.add (PictureFixtures::makePng (smallPng (PictureFixtures::rgb, 8, true)));
        c.add (PictureFixtures::makePng (smallPng (PictureFixtures::grey, 1, false)));
        c.add (PictureFixtures::makePng (smallPng (PictureFixtures::greyAlpha, 16, true)));

        // The offset is that of the chunk's length field. Four bytes of length and four of type
        // come before the data, which is why the lines below add 8, and 13 more to pass the IHDR
        // data.
        const auto ihdr = (size_t) PictureFixtures::findPngChunk (rgba, "IHDR");
        const auto idat = (size_t) PictureFixtures::findPngChunk (rgba, "IDAT");
        c.add (flipped (rgba, ihdr + 8 + 13));     // bad IHDR CRC
        c.add (flipped (rgba, idat + 8 + 4));      // changed image data
        c.add (PictureFixtures::withPngSize (rgba, 0, 3));
        // 30000 x 30000 is 900 million pixels, or 3.6 GB at four bytes each, claimed by a file
        // that holds 15 pixels.
        c.add (PictureFixtures::withPngSize (rgba, 30000, 30000));
        c.add (PictureFixtures::withPngSize (rgba, 16384, 1));
        c.add (PictureFixtures::pngHeaderOnly (0xffffffffu, 1));

        juce::Image picture (juce::Image::RGB, 16, 16, true);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 16), (juce::uint8) (y * 16), 128));

        const auto jpeg = PictureFixtures::makeJpeg (picture, 0.8f);
        c.addWithPrefixes (jpeg);
        c.add (flipped (jpeg, jpeg.getSize() / 2));

        // A negative result means no frame header was found, and it would turn into a huge offset
        // when cast. Inside the header the height is at +5 and the width at +7, after marker,
        // length and precision.
        if (const auto frame = PictureFixtures::findJpegFrameHeader (jpeg); frame >= 0)
        {
            auto huge = jpeg;
            PictureFixtures::writeBigEndian16 (huge, (size_t) frame + 5, 30000);
            PictureFixtures::writeBigEndian16 (huge, (size_t) frame + 7, 30000);
            c.add (huge);
        }

        // Four rows of four pixels with four inks each make the 64 samples.
        c.add (PictureFixtures::makeCmykJpeg (4, 4, std::vector<juce::uint8> (64, 100)));

        // The frame is smaller than the screen and set in from its edge: 4 x 2 pixels at (1, 1) on
        // 6 x 4, hence eight indices. Part of the screen is therefore not covered by any frame.
        PictureFixtures::Gif gif;
        gif.screenWidth = 6;
        gif.screenHeight = 4;
        gif.frameLeft = 1;
        gif.frameTop = 1;
        gif.frameWidth = 4;
        gif.frameHeight = 2;
        gif.colours = { 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255 };
        gif.transparentIndex = 0;
        gif.indices = { 0, 1, 2, 3, 3, 2, 1, 0 };
        const auto gifFile = PictureFixtures::makeGif (gif);
        c.addWithPrefixes (gifFile);

        auto interlaced = gif;
        interlaced.interlaced = true;
        interlaced.localColourTable = true;
        c.add (PictureFixtures::makeGif (interlaced));

        auto screen = gifFile;
        // The screen's width and height follow the six signature bytes, at offsets 6 and 8, low
        // byte first.
        PictureFixtures::writeLittleEndian16 (screen, 6, 65535);
        PictureFixtures::writeLittleEndian16 (screen, 8, 65535);
        c.add (screen);

        // 24 bytes in all: a 1 x 1 screen without colours, then a frame descriptor claiming 65535
        // x 65535 and a code size with no data behind it. An array with sizeof is used because a
        // string would end at the first zero.
        const juce::uint8 tinyFrame[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                          0x2c, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 8 };
        c.add (tinyFrame, sizeof (tinyFrame));
        c.add ("not a picture");
    }

    //==========================================================================
    void writeSettingsSeeds (Corpus& c)
    {
        const juce::String valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                   "  <VALUE name=\"LastFolder\" val=\"/home/user/Pictures\"/>\n</PROPERTIES>\n";
        c.add (valid);
        // The folder is replaced by one that needs XML escapes, so reading it back has to turn
        // them into & and angle brackets again.
        c.add (valid.replace ("/home/user/Pictures", "/tmp/h\xc3\xa9ros &amp; &lt;co&gt;"));
        // The value sits in a CDATA child here and not in the val attribute.
        c.add ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"LastFolder\"><![CDATA[x]]></VALUE><!-- c --></PROPERTIES>");
        c.add ("<PROPERTIES><VALUE name=\"LastFolder\" val=\"unterminated");
        // Sixty balanced levels; the next seed opens seventy and closes none, so it is both deeper
        // and cut off.
        c.add ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 60) + juce::String::repeatedString ("</a>", 60) + "</PROPERTIES>");
        c.add ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 70));
        c.add ("<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY e \"x\">]><PROPERTIES/>");
        c.add (juce::String());
        c.add ("{\"LastFolder\": \"/tmp\"}");
    }

    //==========================================================================
    void writeRigSeeds (Corpus& c)
    {
        // One edit of each kind with small arguments, then a few mixed runs.
        for (juce::uint8 edit = 0; edit < 20; ++edit)
        {
            // Only the first byte differs between these twenty seeds; the nine after it stay the
            // same.
            const juce::uint8 bytes[] = { edit, 2, 1, 0x40, 0, 0x20, 0, 3, 0x10, 0 };
            c.add (bytes, sizeof (bytes));
        }

        const juce::uint8 ikSession[] = { 9, 4, 11, 13, 0x00, 0x08, 0x00, 0x08, 13, 0x00, 0xf8, 0x40, 0x01, 12 };
        c.add (ikSession, sizeof (ikSession));
        const juce::uint8 loopThenWalk[] = { 15, 1, 4, 15, 4, 1, 5, 1, 0x10, 0, 0x10, 0, 6, 2, 0x40, 0, 0, 0, 0, 0 };
        c.add (loopThenWalk, sizeof (loopThenWalk));
        const juce::uint8 saveLoad[] = { 9, 3, 10, 2, 14, 5, 3, 1, 0, 1, 0, 1, 3, 14 };
        c.add (saveLoad, sizeof (saveLoad));

        // The fixed seed makes the eight blocks the same on each run. Their sizes grow by 32, from
        // 64 to 288 bytes.
        juce::Random random (7);
        for (int i = 0; i < 8; ++i)
        {
            juce::MemoryBlock block (64 + (size_t) i * 32);
            random.fillBitsRandomly (block.getData(), block.getSize());
            c.add (block);
        }
    }

    //==========================================================================
    void writePsdSeeds (Corpus& c)
    {
        using kmtest::PsdFixtures;

        // The shapes real programs write: groups, a hidden group, a mask,
        // a Unicode name with Krita's NUL, raw and PackBits, 8 and 16 bits,
        // a large document, Krita's negative count, GIMP's short section.
        PsdFixtures::Document document;
        document.width = document.height = 8;
        auto masked = PsdFixtures::solid ("a/b", 1, 2, 3, 2, 10, 20, 30, 128);
        masked.withMask = true;
        masked.unicodeName = u"\u00e9l\u00e9ment";
        masked.trailingNul = true;
        auto raw = PsdFixtures::solid ("raw", -1, -1, 2, 2, 1, 2, 3);
        raw.packBits = false;
        // PSD blend keys are four bytes long, so the space is part of the key.
        raw.blend = "mul ";
        raw.opacity = 100;
        auto hidden = PsdFixtures::solid ("hidden", 0, 0, 2, 2, 0, 0, 0);
        hidden.hidden = true;
        // PSD lists layers from the bottom up, so a group's end comes before its content and its
        // start, which carries the name, after it. Here "inner" holds raw, "outer" holds masked
        // and "inner", and "shut" holds hidden; back and empty lie outside the groups.
        document.layers = { PsdFixtures::solid ("back", 0, 0, 8, 8, 200, 200, 200), PsdFixtures::groupEnd(), masked,
                            PsdFixtures::groupEnd(), raw, PsdFixtures::groupStart ("inner"), PsdFixtures::groupStart ("outer"),
                            PsdFixtures::groupEnd(), hidden, PsdFixtures::groupStart ("shut", true),
                            PsdFixtures::solid ("empty", 0, 0, 0, 0, 0, 0, 0) };
        c.add (PsdFixtures::make (document));

        // The variants start from the full document, which is copied again before each one, so a
        // change made for one does not carry over to the next.
        auto variant = document;
        variant.negativeCount = true;
        variant.gimpSection = true;
        c.add (PsdFixtures::make (variant));

        variant = document;
        // Version 2 marks the large document format, PSB.
        variant.version = 2;
        c.add (PsdFixtures::make (variant));

        variant = document;
        variant.depth = 16;

        for (auto& layer : variant.layers)
            for (auto& channel : layer.channels)
            {
                // Each 8-bit sample becomes two bytes, high byte first as PSD stores them: 200
                // turns into 0xc8 0x80. The depth field alone would not do, as the channels would
                // then hold half the bytes it calls for.
                std::vector<juce::uint8> wide;

                for (auto sample : channel.second)
                    wide.insert (wide.end(), { sample, 0x80 });

                channel.second = wide;
            }

        c.add (PsdFixtures::make (variant));
    }

    void writeOpenRasterSeeds (Corpus& c)
    {
        using kmtest::ZipFixtures;

        // Sixteen samples for 2 x 2 pixels: red, a half transparent green, a fully transparent
        // blue and a dark grey.
        PictureFixtures::Png png;
        png.width = 2;
        png.height = 2;
        png.samples = { 255, 0, 0, 255,  0, 255, 0, 128,  0, 0, 255, 0,  9, 9, 9, 255 };
        const auto picture = PictureFixtures::makePng (png);

        // Covers offsets, opacity, a group with a blend mode, a hidden layer, and two names, 'a/b'
        // and '..', that cannot serve as file names as they stand.
        const std::string stack =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<image w='4' h='4'><stack>"
            "<layer name='top' src='data/a.png' x='1' y='2' opacity='0.5'/>"
            "<stack name='group' x='3' composite-op='svg:multiply'>"
            "<layer name='a/b' src='data/b.png' visibility='visible'/>"
            "<layer name='hidden' src='data/a.png' visibility='hidden'/>"
            "</stack>"
            "<layer name='..' src='data/b.png'/>"
            "</stack></image>";

        // Stored entries: the fuzzer's changes land in the bytes read as they are.
        c.addWithPrefixes (ZipFixtures::makeZip ({ ZipFixtures::entry ("mimetype", std::string ("image/openraster"), false),
                                                   ZipFixtures::entry ("stack.xml", stack, false),
                                                   ZipFixtures::entry ("data/a.png", picture, false),
                                                   ZipFixtures::entry ("data/b.png", picture, false) }));
        c.add (ZipFixtures::makeOra (stack, { { "data/a.png", picture }, { "data/b.png", picture } }));
        c.add (ZipFixtures::makeOra ("<image><stack><layer src='data/a.png'/></stack></image>", { { "data/a.png", picture } }));

        // The leading X tells the harness to take the rest as a bare stack.xml, so these texts
        // reach the XML reading without an archive around them.
        for (const auto& text : { stack, std::string ("<image><stack><stack><stack/></stack></stack></image>"),
                                  std::string ("<!DOCTYPE x [<!ENTITY a 'b'>]><image>&a;</image>"),
                                  std::string ("<image a='&#x263A; &amp; &lt;'><![CDATA[x]]><!-- c --><?p?></image>") })
            c.add ("X" + juce::String (text));
    }

    //==========================================================================
    /** Three pieces with a NUL between them, as the recovery harness reads them. */
    juce::MemoryBlock recoveryInput (const juce::String& manifest, const juce::String& text, const juce::MemoryBlock& picture)
    {
        // The picture goes last because its bytes may hold NULs of their own, while the manifest
        // and the text end at the first one.
        juce::MemoryBlock input;
        input.append (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8());
        // One byte of an empty literal is its closing NUL, which makes the separator.
        input.append ("", 1);
        input.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        input.append ("", 1);
        input.append (picture.getData(), picture.getSize());
        return input;
    }

    void writeRecoverySeeds (Corpus& c)
    {
        // A copy as the store writes it: a chain with one picture made in
        // memory and one part without, the IK state a project file lacks.
        PictureFixtures::Png png;
        png.width = 2;
        png.height = 2;
        png.samples = { 255, 0, 0, 255,  0, 255, 0, 128,  0, 0, 255, 0,  9, 9, 9, 255 };
        const auto picture = PictureFixtures::makePng (png);
        const auto decoded = PictureDecoder::decode (picture.getData(), picture.getSize());

        // Each part takes the one added before it as its parent, so the order of the names makes
        // the chain. The first two share one juce::Image and so the same pixels; "arm" gets none.
        juce::Array<RigPart> parts;

        for (auto* name : { "background", "torso", "arm" })
        {
            RigPart part;
            part.name = name;
            part.parent = parts.isEmpty() ? juce::String() : parts.getLast().name;
            part.image = juce::String (name) == "arm" ? juce::Image() : decoded;
            // Line for line with the replacement further down: that one looks for 3.5 in the
            // manifest, so another value here would leave it without a match.
            part.ikBaseX = 3.5f;
            part.visible = juce::String (name) != "torso";
            parts.add (part);
        }

        // Beside the corpus folder and not in it, so the store's files are not taken for seeds. It
        // is deleted before use as well, in case an earlier run stopped half way.
        const auto work = c.folder.getSiblingFile (".recovery-seed-work");
        work.deleteRecursively();
        juce::File copy;

        {
            RecoveryStore store (work, 0);
            store.write (RecoveryStore::Snapshot::take (parts, {}, "Hero", juce::File ("/home/user/Hero"), true, 0));
            // The files are read right after this block, so the write has to be finished by then.
            // The path taken on the next line is a plain value and outlives the store.
            store.waitUntilIdle();
            copy = store.getOwnCopy();
        }

        const auto manifest = copy.getChildFile ("recovery.json").loadFileAsString();
        // The store picks the number in the file name, so the file is found by pattern.
        const auto projectFile = copy.findChildFiles (juce::File::findFiles, false, "project-*.kmx").getFirst();
        const auto text = projectFile.loadFileAsString();
        // Cuts out the text between "picture": " and the next quote, which is the key of the first
        // part that has a picture. The stored PNG is named after it.
        const auto key = manifest.fromFirstOccurrenceOf ("\"picture\": \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock stored;
        // The stored bytes must be in memory before work is deleted on the next line.
        copy.getChildFile ("pictures").getChildFile (key + ".png").loadFileAsData (stored);
        work.deleteRecursively();

        // The harness writes the text as project-1.kmx and the picture under one key.
        const auto bytes = juce::String ((juce::int64) text.getNumBytesAsUTF8());
        const auto hash = RecoveryStore::textHash (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // replace changes each occurrence, so the parts that share the picture keep pointing to
        // one key.
        const auto asHarness = manifest.replace (projectFile.getFileName(), "project-1.kmx").replace (key, "0000000000000000-1");
        // Puts $BYTES and $HASH where the length and hash of the text stood. The version in
        // asHarness keeps the real values, which fit this exact text only.
        const auto placeheld = asHarness.replace ("\"projectBytes\": " + bytes, "\"projectBytes\": $BYTES").replace (hash, "$HASH");

        c.add (recoveryInput (placeheld, text, stored));
        c.add (recoveryInput (asHarness, text, stored));
        c.add (recoveryInput (placeheld, text, PictureFixtures::prefix (stored, stored.getSize() / 2)));
        c.add (recoveryInput (placeheld, text, juce::MemoryBlock ("not a picture", 13)));
        // This seed and some below are made by replacing text in the manifest. A replacement that
        // finds nothing leaves it unchanged without a word, so these strings must follow the way
        // the store writes its JSON.
        c.add (recoveryInput (placeheld.replace ("\"format\": 1", "\"format\": 2"), text, stored));
        c.add (recoveryInput (placeheld, text.substring (0, text.length() / 2), stored));
        // 1e300 is a valid double but far out of range for a float such as ikBaseX.
        c.add (recoveryInput (placeheld.replace ("\"ikBaseX\": 3.5", "\"ikBaseX\": 1e300"), text, stored));
        c.add (recoveryInput (placeheld.replace ("\"projectName\": \"Hero\"", "\"projectName\": \"../Hero\""), text, stored));
        c.add (recoveryInput ("{\"format\": 1, \"projectName\": \"a\", \"projectFolder\": \"/a\", \"ikModeOn\": false, "
                              "\"ikDirection\": 1, \"projectFile\": \"project-1.kmx\", \"projectBytes\": $BYTES, "
                              "\"projectHash\": \"$HASH\", \"parts\": []}", "{\"bones\": []}", {}));
        c.add (recoveryInput (juce::String::repeatedString ("[", 600), text, stored));
        // Three empty pieces leave just the two separators.
        c.add (recoveryInput ({}, {}, {}));
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kinemorphica_fuzz_seeds OUT" << std::endl;
        return 2;
    }

    // A relative OUT is taken from the working directory; getChildFile uses an absolute one as it
    // is.
    const juce::File root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // One row for each corpus: the folder's name under OUT and the function that fills it. A new
    // kind needs a writer above and a row here.
    const struct
    {
        const char* name;
        void (*write) (Corpus&);
    } kinds[] = { { "project", writeProjectSeeds }, { "picture", writePictureSeeds },
                  { "settings", writeSettingsSeeds }, { "rig", writeRigSeeds },
                  { "openraster", writeOpenRasterSeeds }, { "psd", writePsdSeeds },
                  { "recovery", writeRecoverySeeds } };

    for (const auto& kind : kinds)
    {
        // Only the folder is given, so count starts at 0 again for each kind.
        Corpus corpus { root.getChildFile (kind.name) };
        // Creates missing parents too, but does not empty a folder that exists: seeds left over
        // from a longer earlier run stay there.
        corpus.folder.createDirectory();
        kind.write (corpus);
        std::cout << kind.name << ": " << corpus.count << " seeds" << std::endl;
    }

    return 0;
}
