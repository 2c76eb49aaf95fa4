// The scene text format: what is written, what is read back, and the
// messages for files that are not scenes.
#include "host/scene_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace pixamo::host {
namespace {

// Characters packed into 32 bits, the first one highest. The tests also use CLIP's number in scene
// text, where 0x434C4950 must mean the same block as the name.
constexpr uint32_t HED1 = 0x48454431, SIZE = 0x53495A45, TYPE = 0x54595045, CLIP = 0x434C4950,
                   ALPA = 0x414C5041;

// Integers and reals are different kinds of value, not just different spellings: the integer 1 is
// written "1" and the real 1.0 is written "1.0".
SceneValue integer(int32_t value) { return SceneValue::ofInteger(value); }
SceneValue real(float value) { return SceneValue::ofReal(value); }
// Builds a float from its pattern, for NaNs whose exact bits matter and which no decimal number
// can express.
SceneValue realBits(uint32_t bits) { return SceneValue::ofReal(std::bit_cast<float>(bits)); }

// The name passed here opens each message, which is why the expected texts start with "bad.scene".
// Only SceneError is caught; another exception type escapes and fails the test.
std::string parseError(std::string_view text) {
    try {
        parseScene(text, "bad.scene");
    } catch (const SceneError &error) {
        return error.what();
    }
    return "(no error)";
}

TEST(SceneFormat, WritesOneBlockALineBetweenHeaderAndEnd) {
    Scene scene;
    // Covers the spellings that differ: a block without values becomes "{ }", the real 2 keeps its
    // ".0" so that it does not read back as an integer, and ID 1, which has no printable name, is
    // written as eight hex digits.
    scene.blocks = {{HED1, {integer(0)}}, {SIZE, {integer(8)}},  {TYPE, {integer(-3)}},
                    {CLIP, {}},           {ALPA, {real(0.1f)}}, {1, {integer(1), real(2.0f)}}};
    EXPECT_EQ(formatScene(scene),
              "pixamo-scene 1\n"
              "filter ImageFilterHandler QV_Pixamo\n"
              "HED1 { 0 }\n"
              "SIZE { 8 }\n"
              "TYPE { -3 }\n"
              "CLIP { }\n"
              "ALPA { 0.1 }\n"
              "0x00000001 { 1 2.0 }\n"
              "end\n");
}

TEST(SceneFormat, ReadsHandEditedLayout) {
    // Packs the liberties an editor or a person may take into one text: a byte order mark, CRLF
    // mixed with LF, a blank line, comments after code, braces without spaces, several blocks on a
    // line, one block over several lines, and a last line without a line break.
    const Scene scene = parseScene("\xEF\xBB\xBFpixamo-scene 1   # byte order mark and a comment\r\n"
                                   "filter ImageFilterHandler QV_Pixamo\r\n"
                                   "\n"
                                   "# café: comments may hold any UTF-8\n"
                                   "ALPA{0.5}SIZE {\n"
                                   "    12   # the edge length\n"
                                   "    13\n"
                                   "}\n"
                                   "0x434c4950 { 1 } NOTE { } 1234 { -0 }\n"
                                   "end   # done\n"
                                   "# trailing comment",
                                   "edited.scene");
    // Hex IDs may use lower case, so 0x434c4950 is CLIP. A bare 1234 before a brace is a name made
    // of digits, bytes 0x31 to 0x34, not a number. The value -0 has no decimal point, so it is the
    // integer 0.
    const std::vector<SceneBlock> expected = {
        {ALPA, {real(0.5f)}}, {SIZE, {integer(12), integer(13)}}, {CLIP, {integer(1)}},
        {blockId("NOTE"), {}}, {0x31323334, {integer(0)}}};
    EXPECT_EQ(scene.blocks, expected);
    EXPECT_EQ(scene.serverClass, "ImageFilterHandler");
    EXPECT_EQ(scene.serverName, "QV_Pixamo");
    const int lines[] = {5, 5, 9, 9, 9};
    for (size_t i = 0; i < scene.blocks.size(); ++i) EXPECT_EQ(scene.blocks[i].line, lines[i]) << i;
}

TEST(SceneFormat, ValuesSpelledAndReadBack) {
    // The lowest integer is written as a subtraction because 2147483648 does not fit an int.
    // 123456789 has no exact float; the nearest is 123456792, and that is what gets written. An
    // exponent marks a real by itself, so 1e+10 needs no ".0". NaNs are spelled with all their
    // bits, since the word alone would lose sign and payload.
    struct Case {
        SceneValue value;
        const char *spelling;
    } cases[] = {
        {integer(0), "0"},
        {integer(-2147483647 - 1), "-2147483648"},
        {integer(2147483647), "2147483647"},
        {real(0.0f), "0.0"},
        {real(-0.0f), "-0.0"},
        {real(1.0f), "1.0"},
        {real(0.1f), "0.1"},
        {real(123456789.0f), "123456792.0"},
        {real(1e10f), "1e+10"},
        {real(FLT_MAX), "3.4028235e+38"},
        {real(FLT_TRUE_MIN), "1e-45"},
        {real(std::numeric_limits<float>::infinity()), "inf"},
        {real(-std::numeric_limits<float>::infinity()), "-inf"},
        {realBits(0x7FC00000), "nan:0x7FC00000"},
        {realBits(0xFFC00001), "nan:0xFFC00001"},
        {realBits(0x7FA5A5A5), "nan:0x7FA5A5A5"},  // signalling, kept as it is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spelling);
        Scene scene;
        scene.blocks = {{ALPA, {c.value}}};
        const std::string text = formatScene(scene);
        // The search includes the opening brace, so that "0.0" cannot be found inside "-0.0".
        EXPECT_NE(text.find(std::string("ALPA { ") + c.spelling + " }"), std::string::npos) << text;
        // A NaN never equals itself as a float, so the NaN rows hold only if SceneValue compares
        // bits.
        EXPECT_EQ(parseScene(text, "values.scene").blocks, scene.blocks);
    }
}

// Every float comes back with its bits, across the whole range of patterns.
TEST(SceneFormat, FloatsReadBackBitExactly) {
    Scene scene;
    SceneBlock block{ALPA, {}};
    // The counter has 64 bits because a 32-bit one would wrap around and never pass 0xFFFFFFFF. A
    // step of 65536 would leave the low 16 bits zero throughout; 65521 varies them too and still
    // gives 65552 patterns, among them NaNs and subnormals.
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) block.values.push_back(realBits(uint32_t(bits)));
    // The last step of the loop lands on 0xFFFFFF1F, so the highest pattern is added by hand.
    block.values.push_back(realBits(0xFFFFFFFF));
    scene.blocks = {block};
    const Scene back = parseScene(formatScene(scene), "floats.scene");
    // Both sizes are asserted before any indexing, as a missing block or value would otherwise be
    // read out of bounds.
    ASSERT_EQ(back.blocks.size(), 1u);
    ASSERT_EQ(back.blocks[0].values.size(), block.values.size());
    // ASSERT ends the test at the first difference; a systematic error would otherwise print tens
    // of thousands of failures.
    for (size_t i = 0; i < block.values.size(); ++i)
        ASSERT_EQ(back.blocks[0].values[i], block.values[i])
            << "bits 0x" << std::hex << std::bit_cast<uint32_t>(block.values[i].real);
}

TEST(SceneFormat, HandWrittenNumbersReadAsTheNearestValue) {
    // Leading zeros do not mean octal. A point or an exponent makes a number real even when it is
    // whole, as in "1." and "1E2". 16777217 is 2^24 + 1, midway between the floats 16777216 and
    // 16777218, and goes to the one with the even significand. 7.1e-46 lies just above half of the
    // smallest subnormal, about 1.4e-45, so it does not become zero.
    struct Case {
        const char *spelling;
        SceneValue value;
    } cases[] = {
        {"007", integer(7)},          {"-0", integer(0)},           {"0.1", realBits(0x3DCCCCCD)},
        {"1.", real(1.0f)},           {".5", real(0.5f)},           {"-.25", real(-0.25f)},
        {"1E2", real(100.0f)},        {"2.5e+1", real(25.0f)},      {"1e-3", real(0.001f)},
        {"16777217.0", real(16777216.0f)},  // halfway: to even
        {"3.4028235e38", real(FLT_MAX)},
        {"7.1e-46", real(FLT_TRUE_MIN)},  // rounds up to the smallest subnormal
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spelling);
        // The number goes into ALPA because that block takes integers and reals alike, while SIZE,
        // TYPE, CLIP and HED1 refuse a real.
        const std::string text = std::string("pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\nALPA { ") +
                                 c.spelling + " }\nend\n";
        const Scene scene = parseScene(text, "numbers.scene");
        ASSERT_EQ(scene.blocks.size(), 1u);
        EXPECT_EQ(scene.blocks[0].values, std::vector<SceneValue>{c.value});
    }
}

TEST(SceneFormat, MalformedFilesNameTheLineAndWhatWasExpected) {
    const std::string top = "pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\n";
    // The text is a std::string because one row contains a NUL byte. Bytes that are not text are
    // reported ahead of format errors: the rows with a bad comment also lack the filter line, yet
    // the message is about UTF-8. The bad sequences are an overlong "/", the surrogate U+D800, a
    // lone 0xE9 and a character cut after two of three bytes. Quoted words are shortened after 32
    // characters. 1e-50 is refused since it would round to zero, unlike 7.1e-46 above.
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {"", "bad.scene: empty file, expected a scene starting with \"pixamo-scene 1\""},
        {" \n\r\n\t\n", "bad.scene: empty file, expected a scene starting with \"pixamo-scene 1\""},
        {top + "SIZE { 8" + std::string(1, '\0') + " }\nend\n",
         "bad.scene:3: binary file (NUL byte), expected a text scene"},
        {"pixamo-scene 1\n# caf\xE9\n", "bad.scene:2: binary file (invalid UTF-8), expected a text scene"},
        {"pixamo-scene 1\n# \xC0\xAF overlong\n", "bad.scene:2: binary file (invalid UTF-8), expected a text scene"},
        {"pixamo-scene 1\n# \xED\xA0\x80 surrogate\n",
         "bad.scene:2: binary file (invalid UTF-8), expected a text scene"},
        {"pixamo-scene 1\n# cut \xE2\x82", "bad.scene:2: binary file (invalid UTF-8), expected a text scene"},
        {"\x89PNG\r\n\x1A\n", "bad.scene:1: binary file (invalid UTF-8), expected a text scene"},
        {"pixamo-scene 1\x01\n", "bad.scene:1: binary file (control character 0x01), expected a text scene"},
        {"scene 1\n", "bad.scene:1: expected \"pixamo-scene 1\" as the first line, found \"scene\""},
        {"# a comment\npixamo-scene 1\n", "bad.scene:1: expected \"pixamo-scene 1\" as the first line"},
        {"\npixamo-scene 1\n", "bad.scene:1: expected \"pixamo-scene 1\" as the first line"},
        {"pixamo-scene\n", "bad.scene:1: expected \"pixamo-scene 1\" as the first line, the version is missing"},
        {"pixamo-scene 2\n",
         "bad.scene:1: scene version \"2\" is not supported: expected \"pixamo-scene 1\" as the first line"},
        {"pixamo-scene 1 filter\n", "bad.scene:1: unexpected \"filter\" after \"pixamo-scene 1\""},
        {"pixamo-scene 1\n",
         "bad.scene:1: truncated file: expected \"filter ImageFilterHandler QV_Pixamo\" after the first line"},
        {"pixamo-scene 1\nSIZE { 8 }\nend\n",
         "bad.scene:2: expected \"filter ImageFilterHandler QV_Pixamo\", found \"SIZE\""},
        {"pixamo-scene 1\nfilter ImageFilterHandler QV_Other\nend\n",
         "bad.scene:2: unknown filter \"ImageFilterHandler QV_Other\": this host runs ImageFilterHandler QV_Pixamo"},
        {"pixamo-scene 1\nfilter ImageFilterInterface QV_Pixamo\nend\n",
         "bad.scene:2: unknown filter \"ImageFilterInterface QV_Pixamo\": this host runs ImageFilterHandler "
         "QV_Pixamo"},
        {"pixamo-scene 1\nfilter ImageFilterHandler\nQV_Pixamo\nend\n",
         "bad.scene:2: expected the filter's class and name after \"filter\""},
        {"pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo SIZE { 8 }\nend\n",
         "bad.scene:2: unexpected \"SIZE\" after the filter's name"},
        {top + "SIZE { 8x }\nend\n",
         "bad.scene:3: malformed number \"8x\" in block SIZE: expected an integer, a real or \"}\""},
        // The filter's readInt takes nothing from these.
        {top + "SIZE { 16.0 }\nend\n",
         "bad.scene:3: real \"16.0\" in block SIZE: the filter reads an integer from it"},
        {top + "HED1 { 0 }\nTYPE {\n 1e0 2 }\nend\n",
         "bad.scene:5: real \"1e0\" in block TYPE: the filter reads an integer from it"},
        {top + "CLIP { -inf }\nend\n", "bad.scene:3: real \"-inf\" in block CLIP: the filter reads an integer from it"},
        {top + "HED1 { nan:0x7FC00000 }\nend\n",
         "bad.scene:3: real \"nan:0x7FC00000\" in block HED1: the filter reads an integer from it"},
        {top + "SIZE {\n}\nend\n",
         "bad.scene:4: empty block SIZE (opened on line 3): the filter reads an integer from it"},
        {top + "0x434C4950 { }\nend\n",
         "bad.scene:3: empty block CLIP (opened on line 3): the filter reads an integer from it"},
        {top + "SIZE { 8 }\nALPA {\n 1.2.3 }\nend\n",
         "bad.scene:5: malformed number \"1.2.3\" in block ALPA: expected an integer, a real or \"}\""},
        {top + "SIZE { +1 }\nend\n",
         "bad.scene:3: malformed number \"+1\" in block SIZE: expected an integer, a real or \"}\""},
        {top + "SIZE { 0x10 }\nend\n",
         "bad.scene:3: malformed number \"0x10\" in block SIZE: expected an integer, a real or \"}\""},
        {top + "ALPA { 1e }\nend\n",
         "bad.scene:3: malformed number \"1e\" in block ALPA: expected an integer, a real or \"}\""},
        {top + "ALPA { . }\nend\n",
         "bad.scene:3: malformed number \".\" in block ALPA: expected an integer, a real or \"}\""},
        {top + "ALPA { nan }\nend\n",
         "bad.scene:3: malformed number \"nan\" in block ALPA: expected an integer, a real or \"}\""},
        {top + "ALPA { nan:0x3F800000 }\nend\n",
         "bad.scene:3: malformed number \"nan:0x3F800000\" in block ALPA: expected an integer, a real or \"}\""},
        {top + "SIZE { 2147483648 }\nend\n",
         "bad.scene:3: integer \"2147483648\" in block SIZE is out of the 32-bit range"},
        {top + "SIZE { -2147483649 }\nend\n",
         "bad.scene:3: integer \"-2147483649\" in block SIZE is out of the 32-bit range"},
        {top + "SIZE { 123456789012345678901234567890123456789 }\nend\n",
         "bad.scene:3: integer \"12345678901234567890123456789012...\" in block SIZE is out of the 32-bit range"},
        {top + "ALPA { 1e39 }\nend\n",
         "bad.scene:3: real \"1e39\" in block ALPA is out of the single-precision range"},
        {top + "ALPA { 1e-50 }\nend\n",
         "bad.scene:3: real \"1e-50\" in block ALPA is out of the single-precision range"},
        {top + "SIZE { 8\nTYPE { 0 }\nend\n",
         "bad.scene:4: unterminated block SIZE (opened on line 3): expected \"}\" before \"TYPE\""},
        {top + "SIZE { 8\nend\n",
         "bad.scene:4: unterminated block SIZE (opened on line 3): expected \"}\" before \"end\""},
        {top + "SIZE { { 8 } }\nend\n", "bad.scene:3: unexpected \"{\" in block SIZE: blocks do not nest"},
        {top + "HED1 { 0 }\nSIZE { 8",
         "bad.scene:4: truncated file: block SIZE (opened on line 4) is not closed"},
        {top + "HED1 { 0 }\nSIZE { 8 }\n", "bad.scene:4: truncated file: expected \"end\" after the last block"},
        {top, "bad.scene:2: truncated file: expected \"end\" after the last block"},
        {top + "SIZE\n", "bad.scene:3: truncated file: expected \"{\" after block ID SIZE"},
        {top + "SIZE 8 }\nend\n", "bad.scene:3: expected \"{\" after block ID SIZE, found \"8\""},
        {top + "SIZES { 8 }\nend\n",
         "bad.scene:3: expected a block ID (four letters, digits or '_') or \"end\", found \"SIZES\""},
        {top + "SI-E { 8 }\nend\n",
         "bad.scene:3: expected a block ID (four letters, digits or '_') or \"end\", found \"SI-E\""},
        {top + "0x00000000 { 1 }\nend\n", "bad.scene:3: block ID 0x00000000 is reserved: 0 means no block"},
        {top + "SIZE { 8 } }\nend\n", "bad.scene:3: unexpected \"}\" outside a block"},
        {top + "end\nSIZE { 8 }\n", "bad.scene:4: unexpected \"SIZE\" after \"end\""},
        {top + "end\nend\n", "bad.scene:4: unexpected \"end\" after \"end\""},
    };
    // Several rows expect the same message, so a failure also prints the row's position, counted
    // from 0.
    int row = 0;
    for (const Case &c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, so one run shows every message that
        // changed.
        EXPECT_EQ(parseError(c.text), c.message) << "row " << row;
        ++row;
    }
}

// The two directions are not symmetrical. blockId packs any four characters, even spaces, but
// blockName spells an ID as text only if all four are letters, digits or underscores; "A B "
// therefore comes back as 0x41204220. Fewer or more than four characters throw.
TEST(BlockIds, FourCharactersPackFirstCharacterHigh) {
    EXPECT_EQ(blockId("HED1"), 0x48454431u);
    EXPECT_EQ(blockId("ALPA"), 0x414C5041u);
    EXPECT_EQ(blockName(0x48454431), "HED1");
    EXPECT_EQ(blockName(0x534F4D5F), "SOM_");
    EXPECT_EQ(blockName(1), "0x00000001");
    EXPECT_EQ(blockName(blockId("A B ")), "0x41204220");
    EXPECT_EQ(blockName(0xFFFFFFFF), "0xFFFFFFFF");
    EXPECT_THROW(blockId("HED"), std::invalid_argument);
    EXPECT_THROW(blockId("HEAD1"), std::invalid_argument);
}

TEST(Scene, SetValueReplacesEveryBlockOfTheIdOrAppendsOne) {
    Scene scene;
    // SIZE appears twice, once with two values and once with none. Both must end up holding just
    // 16, in their old places, with TYPE between them untouched. ALPA is absent, so setting it
    // adds a block at the end.
    scene.blocks = {{SIZE, {integer(1), integer(2)}}, {TYPE, {integer(3)}}, {SIZE, {}}};
    scene.setInt(SIZE, 16);
    scene.setFloat(ALPA, 0.5f);
    const std::vector<SceneBlock> expected = {
        {SIZE, {integer(16)}}, {TYPE, {integer(3)}}, {SIZE, {integer(16)}}, {ALPA, {real(0.5f)}}};
    EXPECT_EQ(scene.blocks, expected);
}

}  // namespace
}  // namespace pixamo::host
