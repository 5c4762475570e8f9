/*
 * Checks that a picture survives being encoded as PNG and decoded again, and that saving a project
 * puts missing picture files beside it without touching files already there. Small helpers make
 * pictures and parts in memory. The encoder and decoder are then run against each other, and
 * ProjectPictures::writeMissing is run on parts whose pictures mostly came through a
 * PictureSources. Order matters there: a picture has to be imported into the same PictureSources
 * that writeMissing is later given, so that the bytes of its source file can be written out
 * unchanged.
 */
#include "pictures/PictureDecoder.h"
#include "pictures/PictureEncoder.h"
#include "formats/project/ProjectFile.h"
#include "formats/project/ProjectPictures.h"
#include "support/PictureFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace
{
    using kmtest::PictureFixtures;

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    juce::MemoryBlock smallPng (juce::uint8 red)
    {
        // Four pixels of four samples each, with alphas 255, 128, 1 and 0. The last has a colour
        // but no opacity, and premultiplied storage cannot keep that colour, so only a copy of the
        // original bytes can reproduce this file exactly.
        PictureFixtures::Png png;
        png.width = 2;
        png.height = 2;
        png.samples = { red, 0, 0, 255,   0, red, 0, 128,   0, 0, red, 1,   red, red, red, 0 };
        return PictureFixtures::makePng (png);
    }

    RigPart partShowing (const juce::String& name, const juce::Image& picture)
    {
        RigPart part;
        part.name = name;
        part.image = picture;
        return part;
    }

    /** A picture with every alpha and a spread of premultiplied values. */
    juce::Image everyAlpha()
    {
        juce::Image picture (juce::Image::ARGB, 256, 64, true);
        // A juce::Image is a handle to shared pixel data, so what is written through this bitmap
        // is in the picture that gets returned.
        const juce::Image::BitmapData bitmap (picture, juce::Image::BitmapData::writeOnly);

        for (int alpha = 0; alpha < 256; ++alpha)
        {
            // The column is the alpha and the row varies the colour. At alpha 128 the largest
            // value is (32640 + 127) >> 8 = 127, so row 10 gives its second channel (41 * 7) % 128
            // = 31. At alpha 0 the largest is 0 and the modulus 1, which leaves every channel 0.
            for (int row = 0; row < 64; ++row)
            {
                // Every value a premultiplied colour can take at this alpha.
                const auto largest = (255 * alpha + 0x7f) >> 8;
                const auto value = [&] (int k) { return (juce::uint8) (((row * 4 + k) * 7) % (largest + 1)); };
                // This constructor stores the channels as given. Image::setPixelAt would
                // premultiply the colour once more, and the exact values chosen above would be
                // lost.
                juce::PixelARGB pixel ((juce::uint8) alpha, value (0), value (1), value (2));
                *reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (alpha, row)) = pixel;
            }
        }

        return picture;
    }
}

TEST (PictureEncoder, APictureEncodedAndDecodedAgainHasTheSamePixels)
{
    const auto picture = everyAlpha();
    const auto png = PictureEncoder::encodePng (picture);

    ASSERT_EQ (PictureDecoder::detectFormat (png.getData(), png.getSize()), PictureDecoder::Format::png);
    // The decoded picture is compared in premultiplied form, so the encoder's division by alpha
    // and the decoder's multiplication must cancel out for each value in the table.
    const auto decoded = PictureDecoder::decode (png.getData(), png.getSize());
    EXPECT_TRUE (ProjectPictures::samePixels (decoded, picture));

    // An opaque picture's colours are written as they are: un-premultiplied.
    juce::Image opaque (juce::Image::RGB, 2, 1, true);
    opaque.setPixelAt (0, 0, juce::Colour (10, 200, 30));
    // Both temporary blocks live until the end of this full expression, so the pointer is still
    // valid while decode runs. The size comes from a second encoding, which relies on the encoder
    // giving the same bytes each time.
    const auto fromRgb = PictureDecoder::decode (PictureEncoder::encodePng (opaque).getData(), PictureEncoder::encodePng (opaque).getSize());
    EXPECT_EQ (fromRgb.getPixelAt (0, 0), juce::Colour (10, 200, 30));
    EXPECT_TRUE (PictureEncoder::encodePng (juce::Image()).isEmpty());
}

TEST (PictureEncoder, HalfTransparentColoursComeOutUnpremultiplied)
{
    // Stored 64 at alpha 128 is the colour 128 (or its neighbour that
    // premultiplies to the same value), not 64.
    const auto colour = PictureEncoder::unpremultiplied (64, 128);
    // The exact quotient is 64 * 255 / 128 = 127.5, so either neighbour is accepted. The next line
    // covers alpha 0, where there is nothing to divide by and the result has to be 0.
    EXPECT_NEAR ((int) colour, 127, 1);
    EXPECT_EQ (PictureEncoder::unpremultiplied (0, 0), 0);
    EXPECT_EQ (PictureEncoder::unpremultiplied (200, 255), 200);
}

TEST (ProjectPictures, MissingPicturesAreWrittenBesideTheProjectAsTheirSourcesWere)
{
    kmtest::ScratchFolder scratch;
    const auto elsewhere = scratch.file ("downloads");
    const auto project = scratch.file ("rig");
    elsewhere.createDirectory();
    project.createDirectory();

    const auto armBytes = smallPng (200);
    ASSERT_TRUE (elsewhere.getChildFile ("arm.png").replaceWithData (armBytes.getData(), armBytes.getSize()));

    juce::Image photoPixels (juce::Image::ARGB, 4, 3, true);
    photoPixels.setPixelAt (2, 1, juce::Colours::blue);
    const auto jpeg = PictureFixtures::makeJpeg (photoPixels);
    ASSERT_TRUE (elsewhere.getChildFile ("photo.jpg").replaceWithData (jpeg.getData(), jpeg.getSize()));

    PictureSources sources;
    const auto arm = sources.importFile (elsewhere.getChildFile ("arm.png")).image;
    // The later comparison uses this decoded picture and not photoPixels, because JPEG is lossy
    // and already changed the pixels when the file was made.
    const auto photo = sources.importFile (elsewhere.getChildFile ("photo.jpg")).image;
    ASSERT_TRUE (arm.isValid() && photo.isValid());

    juce::Array<RigPart> parts { partShowing ("arm", arm), partShowing ("photo", photo), partShowing ("empty", {}) };
    // Taken before the pictures are written and compared afterwards: writeMissing may add files,
    // but must leave what the project text says about the parts as it was.
    const auto text = ProjectFile::buildProjectJson (parts);

    const auto report = ProjectPictures::writeMissing (parts, project, sources);

    EXPECT_EQ (report.written, 2);
    EXPECT_TRUE (report.differing.isEmpty());
    // Equal bytes, not just equal pixels: the source file is copied out as it was imported instead
    // of being encoded again.
    EXPECT_EQ (bytesOf (project.getChildFile ("arm.png")), armBytes);
    EXPECT_FALSE (project.getChildFile ("empty.png").exists());
    EXPECT_EQ (ProjectFile::buildProjectJson (parts), text);

    // A load from the project folder finds both again, pixel for pixel.
    auto loaded = parts;
    ProjectFile::attachPictures (loaded, project);
    EXPECT_TRUE (ProjectPictures::samePixels (loaded[0].image, arm));
    EXPECT_TRUE (ProjectPictures::samePixels (loaded[1].image, photo));
}

TEST (ProjectPictures, AnExistingFileIsNeverReplacedAndIsReportedWhenItDiffers)
{
    kmtest::ScratchFolder scratch;
    const auto project = scratch.get();

    PictureSources sources;
    const auto imported = [&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // The project folder is the scratch folder itself here, so the prefix keeps an imported
        // file from being taken for a project picture: "in-hand.png" does not stop "hand.png" from
        // counting as missing.
        const auto file = scratch.file ("in-" + name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return sources.importFile (file).image;
    };

    const auto same = smallPng (10);
    const auto other = smallPng (99);
    project.getChildFile ("leg.png").replaceWithData (same.getData(), same.getSize());
    project.getChildFile ("head.png").replaceWithData (other.getData(), other.getSize());
    project.getChildFile ("notes.png").replaceWithText ("not a picture");

    // The same pixels in other bytes (encoded by us) count as the same picture.
    const auto legPixels = PictureDecoder::decode (same.getData(), same.getSize());
    const auto reencoded = PictureEncoder::encodePng (legPixels);
    // Without this the leg case would prove nothing, since equal bytes would pass even if
    // writeMissing compared files and not pixels.
    ASSERT_NE (reencoded, same);

    // The parts are handled in order. The leg matches by pixels, so it is neither written nor
    // reported; head and notes meet files that differ. The first hand is written, and the second
    // then finds that new file showing another picture, so it is reported under the same file
    // name.
    juce::Array<RigPart> parts {
        partShowing ("leg", imported ("leg.png", reencoded)),
        partShowing ("head", imported ("head.png", same)),
        partShowing ("notes", imported ("notes.png", same)),
        partShowing ("hand", imported ("hand.png", same)),
        partShowing ("hand", imported ("hand2.png", other)),
    };

    const auto report = ProjectPictures::writeMissing (parts, project, sources);

    EXPECT_EQ (report.written, 1);
    EXPECT_EQ (report.differing, juce::StringArray ({ "head.png", "notes.png", "hand.png" }));
    EXPECT_EQ (bytesOf (project.getChildFile ("head.png")), other);
    EXPECT_EQ (project.getChildFile ("notes.png").loadFileAsString(), "not a picture");
    EXPECT_EQ (bytesOf (project.getChildFile ("hand.png")), same);

    // Differing pictures turn a successful save into a warning: the saved message stays in front
    // and the names follow in the order they were found.
    const auto outcome = report.addedTo (FileOutcome::succeeded (FileOutcome::Operation::save, project.getChildFile ("Hero.kmx")));
    EXPECT_TRUE (outcome.isWarning());
    EXPECT_EQ (outcome.getMessage(), "Saved Hero.kmx in " + FileOutcome::describeFolder (project) + "; 3 pictures in the folder differ from the parts' pictures: head.png, notes.png, hand.png");
}

TEST (ProjectPictures, ANameThatWouldLeaveTheFolderWritesNothing)
{
    kmtest::ScratchFolder scratch;
    // A folder one level down, so that "../escaped" would land in the scratch folder, where the
    // test can look for it.
    const auto project = scratch.file ("rig");
    project.createDirectory();

    PictureSources sources;
    juce::Image picture (juce::Image::ARGB, 1, 1, true);
    juce::Array<RigPart> parts { partShowing ("../escaped", picture), partShowing ("~home", picture), partShowing ("a/b", picture) };

    const auto report = ProjectPictures::writeMissing (parts, project, sources);
    EXPECT_EQ (report.written, 0);
    EXPECT_FALSE (scratch.file ("escaped.png").exists());
    // Folders are counted too, so a subfolder "a" made for the part "a/b" would fail this even if
    // no picture were written into it.
    EXPECT_EQ (project.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
