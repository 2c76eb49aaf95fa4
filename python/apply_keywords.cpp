#include "python/apply_keywords.h"

#include "jobs/settings_flags.h"

#include <optional>

namespace py = pybind11;

namespace pixamo::python {

namespace {

using Store = void (*)(KeywordOptions &, const py::handle &, const char *keyword);

struct ApplyKeyword {
    const char *keyword;
    const char *option;
    Store store;
};

std::string typeNameOf(const py::handle &value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// Python's and numpy's booleans.
bool isBoolean(const py::handle &value) {
    if (py::isinstance<py::bool_>(value)) return true;
    return py::hasattr(value, "dtype") &&
           py::str(value.attr("dtype").attr("kind")).cast<std::string>() == "b";
}

// What the command would have read on its command line: a number in its
// shortest decimal form, a path as given.
std::string optionText(const py::handle &value, const char *keyword) {
    if (isBoolean(value))
        throw py::type_error(std::string(keyword) + ": expected a string or a number, not bool");
    // numpy's scalars too: their integers index, their floats convert.
    if (py::hasattr(value, "__index__")) return py::str(py::module_::import("operator").attr("index")(value));
    if (py::hasattr(value, "__float__") && !py::isinstance<py::str>(value))
        return py::str(py::float_(py::reinterpret_borrow<py::object>(value)));
    return pathText(value, keyword);
}

bool optionSwitch(const py::handle &value, const char *keyword) {
    if (!isBoolean(value))
        throw py::type_error(std::string(keyword) + ": expected True or False, not " + typeNameOf(value));
    return py::bool_(py::reinterpret_borrow<py::object>(value)).cast<bool>();
}

template <auto field>
void text(KeywordOptions &options, const py::handle &value, const char *keyword) {
    options.*field = optionText(value, keyword);
}

template <auto field>
void maskText(KeywordOptions &options, const py::handle &value, const char *keyword) {
    options.masks.*field = optionText(value, keyword);
}

// A repeatable mask option: one value, or a list or tuple of them.
template <auto field>
void maskSource(KeywordOptions &options, const py::handle &value, const char *keyword) {
    if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        for (const py::handle item : value) (options.masks.*field).push_back(optionText(item, keyword));
        return;
    }
    (options.masks.*field).push_back(optionText(value, keyword));
}

template <auto field>
void maskSwitch(KeywordOptions &options, const py::handle &value, const char *keyword) {
    options.masks.*field = optionSwitch(value, keyword);
}

template <auto field>
void settingText(KeywordOptions &options, const py::handle &value, const char *keyword) {
    options.settings.*field = optionText(value, keyword);
}

// True and False as --clip and --no-clip, or a whole number as a scene's
// CLIP holds it, which is how settings gives a clip other than 0 or 1.
void clipNumber(KeywordOptions &options, const py::handle &value, const char *keyword) {
    if (isBoolean(value)) {
        options.clip = optionSwitch(value, keyword) ? 1 : 0;
        return;
    }
    if (!py::hasattr(value, "__index__"))
        throw py::type_error(std::string(keyword) + ": expected True, False or a whole number, not " +
                             typeNameOf(value));
    options.clip = jobs::parseIntegerFlag("--clip", optionText(value, keyword));
}

template <auto field>
void switchOption(KeywordOptions &options, const py::handle &value, const char *keyword) {
    options.*field = optionSwitch(value, keyword);
}

using jobs::ApplyOptions;
using jobs::MaskOptions;
using jobs::SettingFlags;

// One line per option of the command; --progress is the progress callback
// here, and --plugin the plugin keyword of each function. The settings,
// first, are all that Plugin.filter takes.
constexpr ApplyKeyword settingKeywords[] = {
    {"size", "--size", settingText<&SettingFlags::size>},
    {"type", "--type", settingText<&SettingFlags::type>},
    {"clip", "--clip", clipNumber},
    {"alpha_threshold", "--alpha-threshold", settingText<&SettingFlags::alphaThreshold>},
    {"scene", "--scene", settingText<&SettingFlags::sceneFile>},
};

constexpr ApplyKeyword runKeywords[] = {
    {"save_scene", "--save-scene", text<&ApplyOptions::saveScene>},
    {"mask_channel", "--mask-channel", maskSource<&MaskOptions::channels>},
    {"mask", "--mask", maskSource<&MaskOptions::files>},
    {"mask_from", "--mask-from", maskText<&MaskOptions::from>},
    {"mask_crypto", "--mask-crypto", maskSource<&MaskOptions::cryptos>},
    {"subtract_mask", "--subtract-mask", maskSource<&MaskOptions::subtractFiles>},
    {"subtract_crypto", "--subtract-crypto", maskSource<&MaskOptions::subtractCryptos>},
    {"mask_threshold", "--mask-threshold", maskText<&MaskOptions::threshold>},
    {"invert_mask", "--invert-mask", maskSwitch<&MaskOptions::invert>},
    {"grow", "--grow", maskText<&MaskOptions::grow>},
    {"hold", "--hold", maskText<&MaskOptions::hold>},
    {"require_mask", "--require-mask", maskSwitch<&MaskOptions::requireMask>},
    {"allow_empty_mask", "--allow-empty-mask", maskSwitch<&MaskOptions::allowEmpty>},
    {"frames", "--frames", text<&ApplyOptions::frames>},
    {"chunk", "--chunk", text<&ApplyOptions::chunk>},
    {"report", "--report", text<&ApplyOptions::report>},
    {"skip_existing", "--skip-existing", switchOption<&ApplyOptions::skipExisting>},
    {"threads", "--threads", text<&ApplyOptions::threads>},
    {"format", "--format", text<&ApplyOptions::format>},
    {"layers", "--layers", text<&ApplyOptions::layers>},
    {"codec", "--codec", text<&ApplyOptions::codec>},
    {"quality", "--quality", text<&ApplyOptions::quality>},
    {"mask_first", "--mask-first", text<&ApplyOptions::maskFirst>},
    {"keep_partial", "--keep-partial", switchOption<&ApplyOptions::keepPartial>},
};

enum class Keywords { settings, all };

const ApplyKeyword *findKeyword(const std::string &name, Keywords taken) {
    for (const ApplyKeyword &entry : settingKeywords)
        if (name == entry.keyword) return &entry;
    if (taken == Keywords::settings) return nullptr;
    for (const ApplyKeyword &entry : runKeywords)
        if (name == entry.keyword) return &entry;
    return nullptr;
}

// A keyword the function does not take is refused in Python's own words.
void fillOptions(KeywordOptions &options, const py::dict &keywords, const char *function, Keywords taken) {
    for (const auto &[key, value] : keywords) {
        const std::string name = py::str(key).cast<std::string>();
        const ApplyKeyword *entry = findKeyword(name, taken);
        if (entry == nullptr)
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + name +
                                 "'");
        if (!value.is_none()) entry->store(options, value, entry->keyword);
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> applyKeywords() {
    std::vector<std::pair<std::string, std::string>> list;
    for (const ApplyKeyword &entry : settingKeywords) list.emplace_back(entry.keyword, entry.option);
    for (const ApplyKeyword &entry : runKeywords) list.emplace_back(entry.keyword, entry.option);
    return list;
}

void fillApplyOptions(KeywordOptions &options, const py::dict &keywords, const char *function) {
    fillOptions(options, keywords, function, Keywords::all);
}

void fillSettingOptions(KeywordOptions &options, const py::dict &keywords, const char *function) {
    fillOptions(options, keywords, function, Keywords::settings);
}

std::string pathText(const py::handle &value, const char *what) {
    if (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) && !py::hasattr(value, "__fspath__"))
        throw py::type_error(std::string(what) + ": expected a string or a path, not " + typeNameOf(value));
    // The file system's bytes, as the command has them from its command
    // line: a name that is not UTF-8 comes as os.fsdecode's surrogate
    // escapes, which a strict encoding would refuse.
    try {
        return py::module_::import("os").attr("fsencode")(value).cast<std::string>();
    } catch (py::error_already_set &error) {
        // A surrogate that stands for no byte, or __fspath__ giving neither str nor bytes.
        const std::string message = std::string(what) + ": " + py::str(error.value()).cast<std::string>();
        py::raise_from(error, error.matches(PyExc_TypeError) ? PyExc_TypeError : PyExc_ValueError,
                       message.c_str());
        throw py::error_already_set();
    }
}

}  // namespace pixamo::python
