#include "host/scene_format.h"

#include "host/scene_spelling.h"

namespace pixamo::host {

// One block a line, values separated by single spaces: the same scene is
// always the same bytes.
std::string formatScene(const Scene &scene) {
    std::string text = "pixamo-scene 1\n";
    text += "filter " + scene.serverClass + " " + scene.serverName + "\n";
    for (const SceneBlock &block : scene.blocks) {
        text += blockName(block.id) + " {";
        for (const SceneValue &value : block.values) text += " " + spellValue(value);
        text += " }\n";
    }
    text += "end\n";
    return text;
}

}  // namespace pixamo::host
