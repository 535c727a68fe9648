// The native host's row mix: held to the bytes worked out by hand, alone and
// several sources in turn; then, for every source byte, destination byte and
// level, the vector part against the byte-wise mix, which those bytes pin.
#include <gtest/gtest.h>

#include <vector>

#include "../../native/mix_rows.h"
#include "../../mix/pixel_mix.h"
#include "../known_answers/mix_answers.h"

TEST(MixRows, OneSourceGivesTheBytesWorkedOutByHand)
{
    for (const MixAnswer& answer : kMixAnswers)
        EXPECT_EQ(MixChannel(answer.source, answer.dest, answer.level), answer.mixed)
            << "source " << int(answer.source) << ", dest " << int(answer.dest) << ", level " << answer.level;
    // Rows around the 32-byte steps of the widest vector part, and a tail.
    for (uint32_t level : MixAnswerLevels())
        for (size_t pixels : {1, 7, 8, 9, 17}) {
            MixAnswerRows rows = MixAnswerRowsAt(level, pixels * 4);
            MixSource one{rows.source.data(), level};
            MixRowInTurn(rows.dest.data(), &one, 1, pixels);
            for (size_t i = 0; i < rows.dest.size(); ++i)
                if (rows.dest[i] != rows.mixed[i]) {
                    ADD_FAILURE() << "level " << level << ", " << pixels << " pixels, byte " << i << ": "
                                  << int(rows.dest[i]) << ", expected " << int(rows.mixed[i]);
                    break;
                }
        }
}

TEST(MixRows, SourcesInTurnGiveTheBytesWorkedOutByHand)
{
    // A trail's two steps: dest 180 with 100 over it at 51, then 20 at 38:
    // (100·51 + 180·205) >> 8 = 42000 >> 8 = 164, then (20·38 + 164·218) >> 8 = 36512 >> 8 = 142.
    // Dest 70 with 150, then 230: (150·51 + 70·205) = 22000 -> 85, (230·38 + 85·218) = 27270 -> 106.
    // The other order (20 at 38 first, then 100 at 51) would give 144 and 104.
    for (size_t pixels : {1, 8, 9}) {
        std::vector<uint8_t> dest, nearer, further, expected;
        for (size_t i = 0; i < pixels * 2; ++i) {
            dest.insert(dest.end(), {180, 70});
            nearer.insert(nearer.end(), {100, 150});
            further.insert(further.end(), {20, 230});
            expected.insert(expected.end(), {142, 106});
        }
        MixSource sources[] = {{nearer.data(), 51}, {further.data(), 38}};
        MixRowInTurn(dest.data(), sources, 2, pixels);
        EXPECT_TRUE(dest == expected) << pixels << " pixels: " << int(dest[0]) << ", " << int(dest[1]);
    }
}

TEST(MixRows, EveryByteAtEveryLevelMixesAsTheByteWiseMix)
{
    // Rows of 65536 + 3 bytes (an odd number of pixels: a tail after the
    // vector part) holding every pair of source and destination bytes.
    const size_t pixels = 16385;
    std::vector<uint8_t> source(pixels * 4), dest(pixels * 4);
    for (size_t i = 0; i < pixels * 4; ++i) {
        source[i] = uint8_t(i >> 8);
        dest[i] = uint8_t(i);
    }
    for (uint32_t level = 0; level < 256; ++level) {
        std::vector<uint8_t> mixed = dest;
        MixSource one{source.data(), level};
        MixRowInTurn(mixed.data(), &one, 1, pixels);
        for (size_t i = 0; i < mixed.size(); ++i)
            if (mixed[i] != MixChannel(source[i], dest[i], level)) {
                ADD_FAILURE() << "source " << int(source[i]) << ", dest " << int(dest[i]) << ", level " << level
                              << ": " << int(mixed[i]) << ", expected " << MixChannel(source[i], dest[i], level);
                return;
            }
    }
}

TEST(MixRows, SourcesInTurnGiveWhatOneMixAfterAnotherGives)
{
    const size_t widths[] = {1, 7, 8, 9, 1921};
    const std::vector<uint32_t> levelSets[] = {{51}, {51, 38, 25, 12}, {255, 1, 128, 0, 200, 77}};
    uint32_t state = 12345;
    // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same bytes on each run.
    // Callers take bits 16 to 23 because the low bits of such a generator repeat after short
    // periods.
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (size_t width : widths)
        for (const std::vector<uint32_t>& levels : levelSets) {
            SCOPED_TRACE(testing::Message() << width << " pixels, " << levels.size() << " sources");
            std::vector<std::vector<uint8_t>> sources(levels.size(), std::vector<uint8_t>(width * 4));
            std::vector<uint8_t> dest(width * 4);
            for (auto& row : sources)
                for (uint8_t& byte : row)
                    byte = uint8_t(next() >> 16);
            for (uint8_t& byte : dest)
                byte = uint8_t(next() >> 16);

            std::vector<uint8_t> expected = dest;
            // Each source mixes onto the result of the one before, so the order of the levels
            // matters.
            for (size_t k = 0; k < levels.size(); ++k)
                for (size_t i = 0; i < expected.size(); ++i)
                    expected[i] = uint8_t(MixChannel(sources[k][i], expected[i], levels[k]));
            std::vector<MixSource> list;
            for (size_t k = 0; k < levels.size(); ++k)
                list.push_back(MixSource{sources[k].data(), levels[k]});
            MixRowInTurn(dest.data(), list.data(), list.size(), width);
            EXPECT_TRUE(dest == expected);
        }
}

TEST(MixRows, ACopyForLaterHoldsEveryByteAtAnyAlignment)
{
    std::vector<uint8_t> source(4096 + 64), dest(4096 + 64);
    // As 7 is odd, 256 neighbouring bytes all differ, and a copy shifted by a few bytes shows.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7 + 3);
    for (size_t offset : {0, 1, 5, 15, 16, 33})
        for (size_t bytes : {0, 1, 15, 16, 63, 64, 65, 1000, 4096}) {
            std::fill(dest.begin(), dest.end(), 0xA5);
            CopyForLater(dest.data() + offset, source.data() + 3, bytes);
            for (size_t i = 0; i < dest.size(); ++i) {
                // With zero bytes this is false everywhere, so the whole buffer must keep its
                // fill.
                bool inside = i >= offset && i < offset + bytes;
                uint8_t want = inside ? source[3 + i - offset] : 0xA5;
                if (dest[i] != want) {
                    ADD_FAILURE() << "offset " << offset << ", " << bytes << " bytes: byte " << i;
                    break;
                }
            }
        }
}
