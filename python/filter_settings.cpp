/*
 * Turns keyword options into the scene a filter loads, and the scene it saves back into a Python
 * dict. On the way in, a scene given as text is parsed here, while a path goes the command's
 * route. On the way out, four known blocks become keywords that can be passed in again.
 */
#include "python/filter_settings.h"

#include "jobs/settings_flags.h"

#include <cctype>
#include <string_view>

namespace py = pybind11;

namespace pixamo::python {

namespace {

constexpr char sceneTextName[] = "<scene>";

std::string lowered(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

py::object valueOf(const host::SceneValue &value) {
    if (value.kind == host::SceneValue::Kind::real) return py::float_(value.real);
    return py::int_(value.integer);
}

// The last block with this ID wins, as in a load.
const host::SceneBlock *lastBlock(const host::Scene &scene, const char *id) {
    // Blocks without values are passed over, so callers can read values[0] of whatever is
    // returned. Null means there was no such block.
    const host::SceneBlock *found = nullptr;
    for (const host::SceneBlock &block : scene.blocks)
        if (block.id == host::blockId(id) && !block.values.empty()) found = &block;
    return found;
}

}  // namespace

bool isSceneText(const std::string &scene) {
    std::string_view text(scene);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // A scene takes more than one line and a file name holds no line end,
    // so "pixamo-scene-look.pxs" is read as the file it names.
    return text.starts_with("pixamo-scene") && text.find_first_of("\r\n") != std::string_view::npos;
}

host::Scene filterScene(const KeywordOptions &options) {
    const jobs::SettingFlags &flags = options.settings;
    host::Scene scene;
    if (!flags.sceneFile || !isSceneText(*flags.sceneFile)) {
        scene = jobs::settingsScene(flags);
    } else {
        // The options are checked ahead of parsing, so a refused option is reported before any
        // error in the scene text.
        jobs::checkSettingFlags(flags);
        scene = jobs::withSettingFlags(host::parseScene(*flags.sceneFile, sceneTextName), flags);
    }
    // Laid last, so a clip keyword wins over the scene's own CLIP.
    if (options.clip) scene.setInt(host::blockId("CLIP"), *options.clip);
    return scene;
}

py::dict settingsDict(const host::Scene &saved) {
    py::dict settings;
    // A block the scene lacks leaves its key out of the dict.
    if (const host::SceneBlock *size = lastBlock(saved, "SIZE")) settings["size"] = valueOf(size->values[0]);
    if (const host::SceneBlock *type = lastBlock(saved, "TYPE")) {
        const host::SceneValue &value = type->values[0];
        const std::string name =
            value.kind == host::SceneValue::Kind::integer ? jobs::typeName(value.integer) : "";
        // The name is empty for a value that is not an integer as well as for a number without a
        // name, such as 9. Both are given as the number saved.
        settings["type"] = name.empty() ? valueOf(value) : py::str(lowered(name));
    }
    if (const host::SceneBlock *clip = lastBlock(saved, "CLIP")) {
        const host::SceneValue &value = clip->values[0];
        // An integer 1 becomes True, but an integer 2 or a real 1.0 stays a number, so the value
        // survives the round trip.
        const bool isSwitch =
            value.kind == host::SceneValue::Kind::integer && (value.integer == 0 || value.integer == 1);
        settings["clip"] = isSwitch ? py::object(py::bool_(value.integer == 1)) : valueOf(value);
    }
    if (const host::SceneBlock *alpha = lastBlock(saved, "ALPA"))
        settings["alpha_threshold"] = valueOf(alpha->values[0]);
    return settings;
}

}  // namespace pixamo::python
