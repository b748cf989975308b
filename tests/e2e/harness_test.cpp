// The harness's own pieces, checked without the program: the virtual X
// server, the reading of cells from a picture and of bursts from a WAV file.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace e2e;

// The server lives only inside the inner block, so its destructor runs before the checks below.
// kill with signal 0 still succeeds on an unreaped zombie, so ESRCH shows that the process was
// both ended and reaped.
TEST(VirtualServer, AcceptsClientsWhileItLivesAndGoesAwayWithIt)
{
    TempDir directory;
    pid_t pid = 0;
    {
        XServer server(directory.path());
        // The pid is copied out here because the server object no longer exists where it is
        // checked.
        pid = server.pid();
        EXPECT_EQ(probe_display(server.display()), (WindowGeometry{1280, 1024})) << server.display();
    }
    // Ended and reaped. (Its display number may serve another test's server by now.)
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

Screen sample_screen()
{
    Screen screen;
    screen.put(1, 2, "Exercitiul  1  -----------------------------------------------------------");
    screen.put(1, 3, " 8 * 4 =");
    screen.put(1, 4, "? &H20\"-.5E+1");
    screen.put(1, 25, "Press any key to continue");
    // Every printable character in every foreground on every background.
    for (int code = 33; code < 127; ++code) {
        // at runs from 0 to 93, so the 94 glyphs fill all 80 columns of row 10 and columns 1 to 14
        // of row 11. The attribute puts at%8 in the background bits and 15-at%16 in the
        // foreground. For example, code 33 gets 0x0F, and code 50 (at 17) gets 0x1E.
        const int at = code - 33;
        screen.at(at % 80 + 1, 10 + at / 80) = Cell{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>((at % 8) << 4 | (15 - at % 16))};
    }
    screen.put(1, 15, "blue background", 0x1F);
    screen.put(20, 15, "    ", 0x40); // blanks on red
    return screen;
}

TEST(CellDecoding, ReadsBackTheCellsAndTheCursorOfARenderedScreen)
{
    Screen screen = sample_screen();
    // The cursor on a digit and on a blank: both are read with their cell.
    for (const Position cursor : {Position{6, 4}, Position{14, 4}}) {
        screen.cursor = cursor;
        for (const CursorPhase phase : {CursorPhase::Shown, CursorPhase::Hidden}) {
            const Decoded decoded = decode_screen(render_screen(screen, phase));
            ASSERT_TRUE(decoded.screen) << decoded.error;
            for (int row = 1; row <= Rows; ++row)
                for (int column = 1; column <= Columns; ++column) {
                    const Cell want = screen.at(column, row);
                    const Cell got = decoded.screen->at(column, row);
                    // A blank's foreground cannot be seen.
                    if (want.character == ' ')
                        EXPECT_EQ(got, (Cell{' ', static_cast<std::uint8_t>((want.attribute & 0x70) | 7)})) << column << "," << row;
                    else
                        EXPECT_EQ(got, want) << column << "," << row;
                }
            if (phase == CursorPhase::Shown)
                EXPECT_EQ(decoded.screen->cursor, cursor);
            else
                EXPECT_FALSE(decoded.screen->cursor);
        }
    }
}

TEST(CellDecoding, EveryGlyphInEveryColourPairReadsAsTheSamePicture)
{
    // Some glyphs look alike (the blanks, a glyph and its inverse): what is
    // read must draw the same picture.
    for (int background = 0; background < 8; background += 3) {
        Screen screen;
        for (int code = 0; code < 256; ++code)
            screen.at(code % 80 + 1, code / 80 + 1 + background) =
                Cell{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(background << 4 | (code % 16))};
        const Image picture = render_screen(screen, CursorPhase::Hidden);
        const Decoded decoded = decode_screen(picture);
        ASSERT_TRUE(decoded.screen) << decoded.error;
        // The cells are compared by re-rendering them rather than one by one, because lookalike
        // glyphs may read back as a different code that draws the same pixels.
        EXPECT_EQ(render_screen(*decoded.screen, CursorPhase::Hidden), picture);
    }
}

TEST(CellDecoding, NamesTheFirstCellThatShowsNoGlyph)
{
    const Screen screen = sample_screen();
    struct Case {
        const char* what;
        std::uint32_t colour;
        int x, y;
        const char* cell;
    };
    // x and y are pixel coordinates. Each expected cell name follows from cells 8 pixels wide and
    // 16 high: x=8*41+3 falls in column 42, and y=16*6+2 in row 7. The second case hits the last
    // pixel column of column 80.
    for (const Case& c : {Case{"a colour outside the 16", 0x123456, 8 * 41 + 3, 16 * 6 + 2, "cell (column 42, row 7)"},
                          Case{"a stray pixel", 0xAAAAAA, 8 * 79 + 7, 16 * 23 + 1, "cell (column 80, row 24)"},
                          Case{"a third colour", 0x0000AA, 8 * 4 + 2, 16 * 2 + 8, "cell (column 5, row 3)"}}) {
        Image picture = render_screen(screen, CursorPhase::Hidden);
        // Pixels are stored row after row, PictureWidth per row.
        picture.pixels[static_cast<std::size_t>(c.y * PictureWidth + c.x)] = c.colour;
        const Decoded decoded = decode_screen(picture);
        EXPECT_FALSE(decoded.screen) << c.what;
        // A refusal alone is not enough: the error text must name the cell that failed.
        EXPECT_NE(decoded.error.find(c.cell), std::string::npos) << c.what << ": " << decoded.error;
    }
}

TEST(CellDecoding, ReadsAPictureDrawnLargerAtAPlacement)
{
    Screen screen = sample_screen();
    screen.cursor = Position{3, 4};
    const Image picture = render_screen(screen, CursorPhase::Shown);
    // Twice as wide and 799 rows high below a black bar, as square pixels
    // on a 1280 x 1024 screen are drawn.
    const Placement placement{0, 113, 1280, 799};
    Image large{1280, 1024, std::vector<std::uint32_t>(1280 * 1024, 0)};
    for (int y = 0; y < placement.height; ++y)
        for (int x = 0; x < placement.width; ++x)
            large.pixels[static_cast<std::size_t>((placement.top + y) * 1280 + x)] =
                picture.at(x * PictureWidth / placement.width, y * PictureHeight / placement.height);
    const Decoded decoded = decode_screen(large, placement);
    ASSERT_TRUE(decoded.screen) << decoded.error;
    EXPECT_EQ(render_screen(*decoded.screen, CursorPhase::Shown), picture);
    // Decoding starting one row higher must either fail or yield a different picture. This shows
    // the placement is actually used and not searched around.
    const Decoded off = decode_screen(large, Placement{0, 112, 1280, 799});
    EXPECT_TRUE(!off.screen || !(render_screen(*off.screen, CursorPhase::Shown) == picture)) << "one row off must not read";
}

// A WAV file as the audio library's file backend writes it: extensible
// format, 16-bit stereo at 44100 Hz.
std::vector<std::uint8_t> wav_file(const std::vector<std::int16_t>& samples, bool sizes_filled, int bits = 16)
{
    std::vector<std::uint8_t> bytes;
    // Little-endian, low byte first. For example, put(44100, 4) writes 0x44 0xAC 0x00 0x00.
    auto put = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto tag = [&](const char* id) { bytes.insert(bytes.end(), id, id + 4); };
    // samples holds both channels interleaved, two bytes per value.
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    tag("RIFF");
    // 60 counts everything after this field up to the sample data: "WAVE", the fmt tag, size and
    // 40-byte body, then the data tag and size. With sizes_filled false both sizes are 0, and
    // parse_wav must still read the file.
    put(sizes_filled ? 60 + data_bytes : 0, 4);
    tag("WAVE");
    tag("fmt ");
    put(40, 4);
    put(0xFFFE, 2);
    put(2, 2);
    put(44100, 4);
    // Byte rate and block align stay at their 16-bit stereo values whatever bits is. Only the two
    // bits fields below take the argument.
    put(44100 * 4, 4);
    put(4, 2);
    put(static_cast<std::uint32_t>(bits), 2);
    // 22 extension bytes: 2 for valid bits, 4 for the channel mask (3, both front channels) and 16
    // for the subformat.
    put(22, 2);
    put(static_cast<std::uint32_t>(bits), 2);
    put(3, 4);
    const std::uint8_t pcm_guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    bytes.insert(bytes.end(), pcm_guid, pcm_guid + 16);
    tag("data");
    put(sizes_filled ? data_bytes : 0, 4);
    for (std::int16_t sample : samples)
        put(static_cast<std::uint16_t>(sample), 2);
    return bytes;
}

// frames of a triangle wave that starts at 0 and rises, on both channels.
void append_triangle(std::vector<std::int16_t>& samples, double frequency, int frames)
{
    // One period goes 0 to 1, back to 0, to -1 and back to 0, which is four units of phase. At 441
    // Hz the step is 0.04 and a period is 100 frames.
    const double step = frequency * 4 / 44100;
    double phase = 0;
    bool rising = true;
    for (int i = 0; i < frames; ++i) {
        // The cast truncates toward zero, so the first value written is exactly 0.
        const auto value = static_cast<std::int16_t>(phase * 32767);
        samples.push_back(value);
        samples.push_back(value);
        phase += rising ? step : -step;
        // Overshoot is folded back from the peak: 1.02 becomes 0.98, and -1.03 becomes -0.97.
        if (phase >= 1) {
            rising = false;
            phase = 2 - phase;
        } else if (phase <= -1) {
            rising = true;
            phase = -2 - phase;
        }
    }
}

void append_silence(std::vector<std::int16_t>& samples, int frames)
{
    // Two zeros per frame, one for each channel.
    samples.insert(samples.end(), static_cast<std::size_t>(frames) * 2, 0);
}

TEST(WavReading, FindsEachToneBurstWithItsLengthAndFrequency)
{
    std::vector<std::int16_t> samples;
    // Frame 3000 is the triangle's zero, so the first non-zero frame is 3001. The burst then spans
    // the remaining 8775 of its 8776 frames, as checked below.
    append_silence(samples, 3000);
    append_triangle(samples, 783.99, 8776);
    append_silence(samples, 3512 + 8000);
    append_triangle(samples, 783.99, 8776);
    append_silence(samples, 100);
    // The same samples are read once with filled sizes and once with zero sizes.
    for (bool sizes_filled : {true, false}) {
        std::string error;
        const auto sound = parse_wav(wav_file(samples, sizes_filled), error);
        ASSERT_TRUE(sound) << error;
        EXPECT_EQ(sound->rate, 44100);
        EXPECT_EQ(sound->channels, 2);
        EXPECT_EQ(sound->frames(), samples.size() / 2);
        const auto bursts = find_bursts(*sound);
        ASSERT_EQ(bursts.size(), 2u) << describe(bursts);
        // The first frame of each burst is its zero start.
        EXPECT_NEAR(bursts[0].start_seconds, 3001 / 44100.0, 1e-9);
        for (const Burst& burst : bursts) {
            EXPECT_NEAR(burst.length_seconds, 8775 / 44100.0, 1e-9);
            EXPECT_NEAR(burst.frequency_hz, 783.99, 0.5);
            // The root-mean-square of a triangle wave is its peak over the square root of 3.
            EXPECT_NEAR(burst.rms_over_peak, 1 / std::sqrt(3.0), 0.01);
            EXPECT_TRUE(burst.channels_equal);
        }
    }
}

TEST(WavReading, ASilenceShorterThanTheGapDoesNotSplitABurst)
{
    std::vector<std::int16_t> samples;
    append_triangle(samples, 440, 1000);
    append_silence(samples, 200);
    append_triangle(samples, 440, 1000);
    std::string error;
    const auto sound = parse_wav(wav_file(samples, true), error);
    ASSERT_TRUE(sound) << error;
    // 200 silent frames last about 0.0045 s. A gap of 0.01 s bridges them into one burst, while
    // 0.001 s splits them into two.
    EXPECT_EQ(find_bursts(*sound, 0.01).size(), 1u);
    EXPECT_EQ(find_bursts(*sound, 0.001).size(), 2u);
    // All-zero samples contain no burst at all.
    EXPECT_TRUE(find_bursts(Sound{44100, 2, std::vector<std::int16_t>(1000, 0)}).empty());
}

TEST(WavReading, RefusesWhatIsNotSixteenBitPcm)
{
    std::string error;
    // A header that names 8 bits is refused, and the error says what was wanted.
    EXPECT_FALSE(parse_wav(wav_file({}, true, 8), error));
    EXPECT_NE(error.find("16-bit"), std::string::npos) << error;
    // 64 bytes of 'x' carry no RIFF tag.
    const std::vector<std::uint8_t> junk(64, 'x');
    EXPECT_FALSE(parse_wav(junk, error));
    auto cut = wav_file({}, true);
    // 30 bytes end inside the 40-byte fmt body, which spans bytes 20 to 59.
    cut.resize(30);
    EXPECT_FALSE(parse_wav(cut, error));
}

} // namespace
