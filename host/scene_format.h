// The stand-in host's scene: one filter instance's settings blocks, kept in
// a small text file that people can read and edit.
//
//   pixamo-scene 1                        the format and its version
//   filter ImageFilterHandler QV_Pixamo   the filter server: class, name
//   # blocks in stored order: ID { values }
//   HED1 { 0 }
//   SIZE { 8 }
//   TYPE { 0 }
//   CLIP { 0 }
//   ALPA { 0.1 }
//   end                                   the scene is complete
//
// - The first line is exactly "pixamo-scene 1"; the filter line follows it.
//   Both stand on lines of their own.
// - A block is shown by its four-character ID (letters, digits and '_').
//   An ID that is not four such characters is written as 0x and eight hex
//   digits; ID 0 means "no block" to the plug-in and is refused.
// - Values are separated by white space and may span lines. An integer is
//   decimal, -2147483648 to 2147483647. A real has a point or an exponent
//   (8.0, 1e-3) and holds one single-precision float, written in the
//   shortest decimal form that reads back to the same bits; the infinities
//   are "inf" and "-inf", and a NaN is "nan:0x" with its eight hex digits
//   of bits, so that every float survives a save and a load unchanged.
// - The filter reads its HED1, SIZE, TYPE and CLIP blocks as integers: such
//   a block must hold one and start with it. The filter would leave its
//   setting as it was, without a word, for an empty one or a real.
// - '#' starts a comment that runs to the end of the line. Blank lines and
//   comments may stand anywhere after the first line.
// - "end" closes the scene, so that a file cut short between two blocks is
//   told from a complete one. Only comments may follow it.
//
// A file is read whole and checked before any of it is used: a malformed
// scene is refused as a whole, never handed to an instance in part.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pixamo::host {

// "FILE:LINE: what was expected", or "FILE: ..." when no line applies.
struct SceneError : std::runtime_error {
    using runtime_error::runtime_error;
};

struct SceneValue {
    enum class Kind { integer, real };
    Kind kind;
    int32_t integer;
    float real;

    static SceneValue ofInteger(int32_t value) { return {Kind::integer, value, 0.0f}; }
    static SceneValue ofReal(float value) { return {Kind::real, 0, value}; }
    // Reals compare by their bits, so a NaN equals itself.
    bool operator==(const SceneValue &other) const;
};

struct SceneBlock {
    uint32_t id;
    std::vector<SceneValue> values;
    int line = 0;  // where the block opened in its file; 0 when not read from one

    // By ID and values; the line is not part of the content.
    bool operator==(const SceneBlock &other) const;
};

// The one filter server this host runs.
inline constexpr std::string_view sceneServerClass = "ImageFilterHandler";
inline constexpr std::string_view sceneServerName = "QV_Pixamo";

struct Scene {
    std::string serverClass{sceneServerClass};
    std::string serverName{sceneServerName};
    std::vector<SceneBlock> blocks;  // in stored order; IDs may repeat

    // Replaces the values of every block with this ID, or appends one block
    // when there is none.
    void setInt(uint32_t id, int32_t value);
    void setFloat(uint32_t id, float value);
    // The integer a load takes for this ID: the first value of the last
    // block with it, when that is an integer.
    std::optional<int32_t> integer(uint32_t id) const;
    // The blocks the filter's load reads, one for each ID, each the last of
    // its ID among them that gives the load a value: the same settings, in
    // no more blocks than the load reads, so that setInt and setFloat set
    // what it reads however often the scene repeated the block.
    Scene loadedBlocks() const;

    bool operator==(const Scene &other) const = default;
};

// How the filter's load reads the first value of a block of this ID:
// integer for readInt, which takes only an integer, real for readFloat,
// which takes either; nullopt for an ID it does not read. Of the blocks
// with its IDs it reads the first blocksLoaded, in stored order.
std::optional<SceneValue::Kind> settingKind(uint32_t id);
inline constexpr int blocksLoaded = 5;

// The packed ID of four characters, first character most significant:
// "HED1" is 0x48454431. Throws std::invalid_argument unless four characters.
uint32_t blockId(std::string_view fourChars);
// The ID as a scene file shows it: "HED1", or "0x00000001" when its bytes
// are not four letters, digits or '_'.
std::string blockName(uint32_t id);

// Checks the whole text; throws SceneError naming fileName and the line.
Scene parseScene(std::string_view text, const std::string &fileName);
// The text of a scene; parseScene reads it back to an equal scene.
std::string formatScene(const Scene &scene);

}  // namespace pixamo::host
