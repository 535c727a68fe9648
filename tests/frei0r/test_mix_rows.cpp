// The native host's row mix against the editor's formula, for every source
// byte, destination byte and level, and several sources in turn.
#include <gtest/gtest.h>

#include <vector>

#include "../../native/mix_rows.h"
#include "../../mix/pixel_mix.h"

// Checks the row mixer and its copy routine byte by byte against plain scalar expectations. The
// first test pairs all source and destination byte values at each of the 256 levels. The second
// gives the mixer several sources at once and compares with one mix applied after another. The
// third copies between differently aligned addresses and looks for stray writes around the copy.
TEST(MixRows, EveryByteAtEveryLevelMixesAsTheEditorMixes)
{
    // Rows of 65536 + 3 bytes (an odd number of pixels: a tail after the
    // vector part) holding every pair of source and destination bytes.
    const size_t pixels = 16385;
    std::vector<uint8_t> source(pixels * 4), dest(pixels * 4);
    // The high byte of i becomes the source and the low byte the destination, so i = 0x1234 pairs
    // 0x12 with 0x34. Past 65535 the source wraps round to 0.
    for (size_t i = 0; i < pixels * 4; ++i) {
        source[i] = uint8_t(i >> 8);
        dest[i] = uint8_t(i);
    }
    for (uint32_t level = 0; level < 256; ++level) {
        // The mixer writes over its destination, so each level starts from a fresh copy.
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
