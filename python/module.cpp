// The "pixamo" Python module: its classes, functions and their help texts.
// Signatures are written into the help texts by hand, in Python's terms.
#include "python/apply_keywords.h"
#include "python/errors.h"
#include "python/file_apply.h"
#include "python/filter_object.h"
#include "python/plugin_location.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// Becomes the module's docstring, shown by help(pixamo). As in the other texts here, a closing
// parenthesis directly followed by a double quote would end the raw string, so an example may end
// in a quote and then a parenthesis, but not the other way round.
constexpr char moduleHelp[] = R"(The QV_Pixamo mosaic filter for pipeline scripts.

The plug-in file (qv_pixamo.p) is loaded as a host loads it, and used only
through the tables its activation filled, exactly as the pixamo command
does. Frames are numpy arrays as OpenImageIO's read_image returns them:
(height, width, channels) float32.

    import pixamo, numpy as np
    f = pixamo.Plugin().filter(size=16, type="area")
    out = f.apply(rgba, mask)          # rgba (H, W, 3|4) float32, mask (H, W)
    pixamo.apply_file("beauty.exr", "censored.exr", type="area", size=16)
    pixamo.apply_sequence("shot.####.exr", "out/shot.####.exr", frames="1001-1100")
)";

// Used twice in definePlugin, for the class and for its constructor, so it must read well in both
// places. Its first line stands in for the signature pybind11 would have generated.
constexpr char pluginHelp[] = R"(Plugin(path=None)

The plug-in file, opened and checked as the host does, its start-up run and
its filter activated. path defaults to $PIXAMO_PLUGIN when that is set,
else the qv_pixamo.p beside this module. Every refusal of the loader is
raised as PluginError with the loader's message, which starts with the path.)";

// The defaults quoted here are the plug-in's own. The binding passes None for each keyword left
// out and holds no copy of them, so a changed default in the plug-in has to be changed in this
// text by hand. The same goes for the list of type names, which settings gives back in lower case.
constexpr char filterMethodHelp[] =
    R"(filter(size=None, type=None, clip=None, alpha_threshold=None, scene=None) -> Filter

One instance of the filter. The settings reach it only through its own load
operation, as blocks of a scene, exactly as the command's flags do: each
keyword given is laid over scene, or over an empty scene. A setting given
nowhere keeps the plug-in's default: size 8, type "average", clip False,
alpha_threshold 0.0.

scene is a scene's text when it starts with "pixamo-scene" and has more
than one line (a byte-order mark before it is passed over); any other
value, such as "pixamo-scene-look.pxs", is the path of a scene file.

size             tile edge in pixels (int)
type             "average", "area", "color", "average2", "area2", "color2"
                 (any case) or a number
clip             paint only the marked pixels of each tile (bool); a whole
                 number is the scene's CLIP as it is, as settings gives
                 back one that is not 0 or 1
alpha_threshold  alpha a pixel must exceed to count (float)

Values are checked as the command checks them: ValueError with the
command's message (e.g. '--size: "x" is not a whole number'); SceneError
for a scene that cannot be read. A size of 0 or a type of 9 is passed on
as a scene would pass it; both leave frames unchanged. Any other keyword
is a TypeError, as apply_file words it ("filter() got an unexpected
keyword argument 'sise'").)";

// The promises here are kept in several places. colourArray raises the TypeError, maskValue keeps
// the float64 of 1e-300 marked, and framePlanes supplies alpha 1.0. Filter::Use throws the
// runtime_error and filterInto the bad_alloc, which pybind11 turns into RuntimeError and
// MemoryError. A change to one of them needs a look at this text.
constexpr char applyHelp[] = R"(apply(rgba, mask) -> numpy.ndarray

The frame filtered, as a new float32 array of rgba's shape.

rgba  (H, W, 3) or (H, W, 4) float32, any strides (a transposed view or a
      slice is fine). Other dtypes are refused with TypeError, never cast.
      Without alpha the filter sees alpha 1.0 and the result has none, as
      the command does with an image without alpha.
mask  (H, W) or (H, W, 1) of any float dtype; a pixel is marked where its
      value is not 0. A value that is not 0 stays marked in single
      precision (a float64 of 1e-300 counts as marked).

The frame goes to the plug-in through the stand-in host's frame access,
exactly as the command's frames do. The interpreter lock is released while
the frame is copied and filtered, so filters in other threads run at the
same time; a Filter used from two threads at once raises RuntimeError
(use Filter.copy() for each thread). MemoryError when the plug-in could
not get memory for the frame.)";

// The Python name is apply_, with the underscore, for applyInPlace. An array that is not writeable
// is refused with ValueError by colourArray before the filter runs, so nothing has been changed by
// then.
constexpr char applyInPlaceHelp[] = R"(apply_(rgba, mask) -> None

As apply, but writes the result into rgba, which must be writeable.)";

// The last sentence rests on settingsDict giving values in the form the keywords take: type 1
// comes out as a name and goes in as that name, while a clip of 2 comes out as 2 and not as True.
// A new setting has to be added on both sides for it to stay true.
constexpr char settingsHelp[] = R"(The instance's settings as its own save operation writes them:
{"size": int, "type": str, "clip": bool, "alpha_threshold": float}. A type
outside 0 to 5, or a clip other than 0 or 1 (possible from a scene), is given
as the number it is. Plugin.filter(**f.settings) makes an equal filter.)";

// The temporary file and the rename belong to host::writeSceneFile, which saveScene calls with the
// settings the instance saves.
constexpr char saveSceneHelp[] = R"(save_scene(path) -> None

Writes what the instance's own save operation produces as a scene file, the
way the command's --save-scene does: a temporary file beside path, renamed
into place; when path is a link, beside the file it names, so the link
stays. SceneError when it cannot be written.)";

// Copying holds the source's in-use flag, so it raises RuntimeError while the source is filtering
// on another thread; make the copies before the threads start. The new Filter has a flag of its
// own and can then run beside its source.
constexpr char copyHelp[] = R"(copy() -> Filter

A new instance with this one's settings, through the plug-in's copy
operation: one for each thread.)";

// The shared end of both file functions' help. It opens with a line break, which, after the line
// break closing each text before it, leaves a blank line between the description and the option
// table. Options that belong to one function are described in that function's own text instead.
constexpr char fileOptions[] = R"(
input, output    file paths: str, bytes or os.PathLike, as every path here;
                 a name that is not UTF-8 as bytes or as os.fsdecode gives
                 it, and named so in messages
size, type, clip, alpha_threshold, scene, save_scene
                 the settings, as in Plugin.filter; save_scene writes them
mask_channel     input channel holding the mask (default "mask"); a layer
                 name takes its first channel
mask             separate mask image of the same size (or a frame pattern;
                 for a movie also a matte movie)
mask_from        "alpha", "luminance" (default), "red" or "channel:NAME"
mask_crypto      Cryptomatte objects, "LAYER:NAMES" (names, wildcards, raw IDs)
subtract_mask, subtract_crypto
                 unmark what these mark
                 (mask_channel, mask and these four take a list for several)
mask_threshold   a source marks values above this (default: all but 0)
invert_mask      mark exactly what is not marked
grow             mark every pixel within N pixels of a marked one
hold             sequences and movies: mark what any frame within N frames marks
require_mask     fail a frame whose mask marks no pixel
allow_empty_mask a Cryptomatte name that matches nothing is no error
format           write every channel as "half", "float", "uint8" or "uint16"
report           append one JSON line per finished frame to this file
layers           "main" (default), "all" or a list such as "main,diffuse":
                 the colour layers filtered; with "main", a RunWarning names
                 the layers left unfiltered, as the command's note does
plugin           the plug-in file (default as for Plugin())
progress         progress(done, total, output), called after each frame is
                 written, from the worker that wrote it. Once it raises it
                 is called no more, but the run goes on to its end (a broken
                 progress display stops no render; Ctrl-C does) and what it
                 raised is raised then. When frames failed too, or the
                 run was interrupted, the FrameError (with its .failures)
                 or KeyboardInterrupt is raised instead, with what the
                 callback raised as its __cause__

Each keyword is the command's option of that name (--mask-channel is
mask_channel) and goes through the same code as pixamo apply: the same
plan, masks, layers, metadata and atomic writes, so the files are byte for
byte the command's. Errors carry the command's messages: ValueError for an
option it would refuse (exit 2), PluginError, SceneError, and FrameError
for a frame that failed (exit 1).)";

std::string applyFileHelp() {
    // Wrapped in std::string because two character arrays cannot be joined with +. The signature
    // is written by hand, as the binding itself takes two arguments and a bag of keywords. Its
    // bare * is still true: pybind11 refuses a third positional argument.
    return std::string(R"(apply_file(input, output, *, size=None, type=None, clip=None, alpha_threshold=None,
           scene=None, save_scene=None, mask_channel=None, mask=None, mask_from=None,
           format=None, layers=None, report=None, codec=None, quality=None, mask_first=None,
           keep_partial=False, plugin=None, progress=None) -> None

Filters one image file into another, as `pixamo apply INPUT -o OUTPUT` does,
or a movie into a movie: codec ("ffv1", "prores", "h264", "h265", "dnxhd"),
quality, mask_first, keep_partial, frames and threads as the command's
options of those names. For a movie, output may also be a frame pattern
for a still sequence, or a list of a movie and a frame pattern for both
at once (the command's -o given twice). A frame pattern input is refused:
use apply_sequence.
)") + fileOptions;
}

std::string applySequenceHelp() {
    // Lists the keywords particular to sequences and leaves the rest to **options, which the
    // appended table explains. The dict described as the result is what applyFiles returns when
    // its sequence argument is true.
    return std::string(R"(apply_sequence(input, output, *, frames=None, chunk=None, skip_existing=False,
               threads=None, **options) -> dict

Filters every frame of a sequence, as `pixamo apply shot.####.exr -o
out/shot.####.exr` does: patterns such as shot.####.exr or shot.%04d.exr,
frames like "1-100", "1-100x2", "3,5,7-9", chunk "K/N" (or "slurm/N") to
run the K-th of N chunks of them, counted from 0, skip_existing to leave
frames whose output exists, threads frames at once (default: all cores),
and the options of apply_file. Returns {"written": [frame, ...],
"skipped": [...]}.

Failed frames do not stop the others; at the end FrameError says how many
failed ("2 of 10 frames failed: 3, 7"), with .failures holding the
command's line for each ("frame 3: ...") and .written the count written.
Ctrl-C stops the run after the frames in flight and raises
KeyboardInterrupt saying how far it got; a second Ctrl-C removes the
temporary files and ends the process, as with the command.
)") + fileOptions;
}

// No constructor is bound, so calling pixamo.Filter() from Python raises TypeError and instances
// come from Plugin.filter() or copy(). Both return a unique_ptr, which matches pybind11's default
// holder and hands ownership to the Python object. settings is a property, yet each read makes the
// instance save again and can be refused while the filter is in use.
void defineFilter(py::module_ &module) {
    py::class_<pixamo::python::Filter>(module, "Filter",
                                       "One instance of the plug-in's filter; made by Plugin.filter().")
        .def("apply", &pixamo::python::Filter::apply, "rgba"_a, "mask"_a, applyHelp)
        .def("apply_", &pixamo::python::Filter::applyInPlace, "rgba"_a, "mask"_a, applyInPlaceHelp)
        .def_property_readonly("settings", &pixamo::python::Filter::settings, settingsHelp)
        .def("save_scene", &pixamo::python::Filter::saveScene, "path"_a, saveSceneHelp)
        .def("copy", &pixamo::python::Filter::copy, copyHelp)
        .def("__repr__", &pixamo::python::Filter::repr);
}

// pybind11 decodes a returned std::string as UTF-8 and raises on other bytes. A file name may hold
// such bytes, so the path goes through fileSystemText, both for the property and for the repr.
py::str pluginPath(const pixamo::python::PluginObject &plugin) {
    return pixamo::python::fileSystemText(plugin.path());
}

// Binds the plug-in object. The five settings are named in the binding so that they can also be
// given by position, in the order size, type, clip, alpha_threshold, scene; everything else given
// by keyword lands in others.
void definePlugin(py::module_ &module) {
    py::class_<pixamo::python::PluginObject>(module, "Plugin", pluginHelp)
        .def(py::init<const py::object &>(), "path"_a = py::none(), pluginHelp)
        .def_property_readonly("path", pluginPath, "The plug-in file's path.")
        .def_property_readonly("servers", &pixamo::python::PluginObject::servers,
                               "The module's server list: (class, name) pairs.")
        .def(
            "filter",
            // The keywords that are none of these are left for the filter to
            // refuse, in Python's words rather than pybind11's list of overloads.
            [](const pixamo::python::PluginObject &plugin, const py::object &size, const py::object &type,
               const py::object &clip, const py::object &alphaThreshold, const py::object &scene,
               const py::kwargs &others) {
                // All five keys are put in, with None for those not given, so the code that reads
                // the dict must take None as "not given".
                py::dict settings("size"_a = size, "type"_a = type, "clip"_a = clip,
                                  "alpha_threshold"_a = alphaThreshold, "scene"_a = scene);
                // pybind11 has already bound the five known names, so nothing here can overwrite
                // them. With filter(size=16, sise=8), others holds just sise; it joins the dict
                // and is refused with the TypeError that names it.
                for (const auto &[keyword, value] : others) settings[keyword] = value;
                return plugin.filter(settings);
            },
            "size"_a = py::none(), "type"_a = py::none(), "clip"_a = py::none(),
            "alpha_threshold"_a = py::none(), "scene"_a = py::none(), filterMethodHelp)
        .def("__repr__", [](const pixamo::python::PluginObject &plugin) {
            // The !r quotes and escapes the path as Python would, giving for example
            // pixamo.Plugin('/tools/qv_pixamo.p').
            return py::str("pixamo.Plugin({!r})").format(pluginPath(plugin));
        });
}

void defineFileFunctions(py::module_ &module) {
    // The interpreter keeps pointers to the help texts.
    static const std::string fileHelp = applyFileHelp(), sequenceHelp = applySequenceHelp();
    // Two named arguments and a catch-all: misspelt keywords get past pybind11 and reach
    // applyFiles, which sees them all in one dict. The help comes from a static string, so its
    // c_str() stays valid after this function returns.
    module.def(
        "apply_file",
        [](const py::object &input, const py::object &output, const py::kwargs &options) {
            // False treats input as a single image or movie, and the Python caller gets None back.
            return pixamo::python::applyFiles(input, output, options, false);
        },
        "input"_a, "output"_a, fileHelp.c_str());
    module.def(
        "apply_sequence",
        [](const py::object &input, const py::object &output, const py::kwargs &options) {
            // True treats input as a frame pattern, and the caller gets the dict of written and
            // skipped frames.
            return pixamo::python::applyFiles(input, output, options, true);
        },
        "input"_a, "output"_a, sequenceHelp.c_str());
    // Publishes the table of keywords and the command options they stand for, so scripts can look
    // them up. The dict is a copy filled once at import: changing it from Python does not change
    // which keywords are accepted.
    py::dict keywords;
    for (const auto &[keyword, option] : pixamo::python::applyKeywords()) keywords[py::str(keyword)] = option;
    module.attr("APPLY_OPTIONS") = keywords;
}

}  // namespace

PYBIND11_MODULE(pixamo, module) {
    py::options options;
    // The setting lasts as long as the options object lives, and applies to functions defined
    // meanwhile. It therefore has to come before the first def, in the scope that makes all the
    // calls below; otherwise pybind11 would put its own signature above the handwritten one in
    // each help text.
    options.disable_function_signatures();
    module.doc() = moduleHelp;
    // Done ahead of the classes and functions, so the module's exception types exist before
    // anything that can raise them is reachable.
    pixamo::python::registerErrors(module);
    defineFilter(module);
    definePlugin(module);
    defineFileFunctions(module);
    // Gives scripts the path a Plugin() without arguments would use, from the same function its
    // constructor calls, without opening the file.
    module.def("default_plugin_path", &pixamo::python::defaultPluginPath,
               "default_plugin_path() -> str\n\nThe plug-in file Plugin() opens: $PIXAMO_PLUGIN when set, "
               "else the qv_pixamo.p beside this module.");
}
