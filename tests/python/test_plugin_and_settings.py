"""Plugin and Filter: loading as the loader does, settings only through the
instance's own load and save, the help texts, the stubs and the install."""

import ast
import inspect
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import pixamo
from conftest import COMMAND, command_message, make_image

BUILD = Path(os.environ.get("PIXAMO_BUILD_DIR", "."))


def test_the_default_plugin_is_the_one_beside_the_module_or_pixamo_plugin(tmp_path):
    beside = Path(pixamo.__file__).parent / "qv_pixamo.p"
    assert pixamo.default_plugin_path() == str(beside)
    assert pixamo.Plugin().path == str(beside)
    assert ("ImageFilterHandler", "QV_Pixamo") in pixamo.Plugin().servers
    script = "import pixamo; print(pixamo.Plugin().path)"
    elsewhere = tmp_path / "elsewhere.p"
    elsewhere.write_bytes(beside.read_bytes())
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env={**os.environ, "PIXAMO_PLUGIN": str(elsewhere)})
    assert result.stdout.strip() == str(elsewhere), result.stderr


@pytest.mark.parametrize("spelled", [bytes, os.fsdecode], ids=["bytes", "str, as os.fsdecode gives it"])
def test_a_plugin_path_that_is_not_utf8_is_shown_as_os_fsdecode_gives_it(tmp_path, spelled):
    name = os.fsencode(tmp_path) + b"/pl\xfcg.p"
    shutil.copy(pixamo.default_plugin_path(), name)
    plugin = pixamo.Plugin(spelled(name))
    assert plugin.path == os.fsdecode(name)
    assert repr(plugin) == f"pixamo.Plugin({os.fsdecode(name)!r})"


def test_the_loaders_refusals_are_plugin_errors_with_its_message(tmp_path):
    make_image(tmp_path / "in.exr", width=8, height=8)
    (tmp_path / "short.p").write_bytes(b"\x7fELF")
    for path in [tmp_path / "none.p", tmp_path / "short.p", tmp_path / "in.exr", tmp_path]:
        _, message = command_message("apply", "in.exr", "-o", "out.exr", "--plugin", path, cwd=tmp_path)
        with pytest.raises(pixamo.PluginError) as raised:
            pixamo.Plugin(path)
        assert str(raised.value) == message
        assert str(raised.value).startswith(str(path) + ": ")


def test_settings_are_what_the_instance_saves(plugin):
    assert plugin.filter().settings == {"size": 8, "type": "average", "clip": False, "alpha_threshold": 0.0}
    f = plugin.filter(size=16, type="Color2", clip=True, alpha_threshold=0.1)
    settings = f.settings
    assert settings == {"size": 16, "type": "color2", "clip": True, "alpha_threshold": np.float32(0.1).item()}
    assert plugin.filter(**settings).settings == settings
    assert f.copy().settings == settings
    assert plugin.filter(size=0, type=9).settings["type"] == 9
    assert repr(f) == ("pixamo.Filter(size=16, type='color2', clip=True, alpha_threshold="
                       f"{np.float32(0.1).item()!r})")


SCENE = """pixamo-scene 1
filter ImageFilterHandler QV_Pixamo
HED1 { 0 }
SIZE { 5 }
XTRA { 1 2 3 }
TYPE { 1 }
CLIP { 2 }
SIZE { 12 }
end
"""


def test_a_scene_given_as_text_or_file_is_loaded_and_keywords_are_laid_over_it(plugin, tmp_path):
    from_text = plugin.filter(scene=SCENE)
    assert from_text.settings == {"size": 12, "type": "area", "clip": 2, "alpha_threshold": 0.0}
    (tmp_path / "look.pxs").write_text(SCENE)
    assert plugin.filter(scene=tmp_path / "look.pxs").settings == from_text.settings
    assert plugin.filter(scene=str(tmp_path / "look.pxs"), size=3, clip=False).settings == {
        "size": 3, "type": "area", "clip": False, "alpha_threshold": 0.0}
    # Five blocks of the filter's are all its load reads: a keyword is read
    # however many the scene holds.
    assert plugin.filter(scene=SCENE, type="color", alpha_threshold=0.5).settings == {
        "size": 12, "type": "color", "clip": 2, "alpha_threshold": 0.5}


@pytest.mark.parametrize("name", ["pixamo-scene-look.pxs", "pixamo-scene 1", "\ufeffpixamo-scene"])
def test_a_scene_file_named_as_a_scene_starts_is_read_as_the_file(plugin, tmp_path, monkeypatch, name):
    monkeypatch.chdir(tmp_path)
    Path(name).write_text(SCENE)
    assert plugin.filter(scene=name).settings == plugin.filter(scene=SCENE).settings


@pytest.mark.parametrize("clip", [2, -1, 2**31 - 1, np.int16(3)])
def test_a_clip_that_is_no_switch_makes_an_equal_filter_from_its_settings(plugin, clip):
    f = plugin.filter(scene=SCENE.replace("CLIP { 2 }", f"CLIP {{ {clip} }}"))
    assert f.settings["clip"] == clip
    assert plugin.filter(**f.settings).settings == f.settings
    assert plugin.filter(clip=clip).settings["clip"] == clip


@pytest.mark.parametrize("clip,exception,message", [
    (1.0, TypeError, "clip: expected True, False or a whole number, not float"),
    ("2", TypeError, "clip: expected True, False or a whole number, not str"),
    (2**31, ValueError, '--clip: "2147483648" is out of 32-bit range'),
])
def test_a_clip_that_is_no_switch_nor_scene_number_is_refused(plugin, clip, exception, message):
    with pytest.raises(exception) as raised:
        plugin.filter(clip=clip)
    assert str(raised.value) == message


def test_save_scene_writes_what_the_commands_save_scene_writes(plugin, tmp_path):
    make_image(tmp_path / "in.exr", width=8, height=8)
    subprocess.run([COMMAND, "apply", "in.exr", "-o", "out.exr", "--size", "24", "--type", "area2", "--clip",
                    "--alpha-threshold", "0.25", "--save-scene", "command.pxs"], cwd=tmp_path, check=True)
    f = plugin.filter(size=24, type="area2", clip=True, alpha_threshold=0.25)
    f.save_scene(tmp_path / "module.pxs")
    assert (tmp_path / "module.pxs").read_bytes() == (tmp_path / "command.pxs").read_bytes()
    assert plugin.filter(scene=tmp_path / "module.pxs").settings == f.settings


def test_bad_settings_are_refused_with_the_commands_messages(plugin, tmp_path):
    make_image(tmp_path / "in.exr", width=8, height=8)
    (tmp_path / "bad.pxs").write_text("pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\nSIZE { 8 \nend\n")
    cases = [
        ({"size": "huge"}, ["--size", "huge"], ValueError),
        ({"type": "mosaic"}, ["--type", "mosaic"], ValueError),
        ({"alpha_threshold": "1e99"}, ["--alpha-threshold", "1e99"], ValueError),
        ({"size": -2**31 - 1}, ["--size", str(-2**31 - 1)], ValueError),
        ({"scene": str(tmp_path / "bad.pxs")}, ["--scene", tmp_path / "bad.pxs"], pixamo.SceneError),
        ({"scene": str(tmp_path / "none.pxs")}, ["--scene", tmp_path / "none.pxs"], pixamo.SceneError),
    ]
    for keywords, flags, exception in cases:
        _, message = command_message("apply", "in.exr", "-o", "out.exr", *flags, cwd=tmp_path)
        with pytest.raises(exception) as raised:
            plugin.filter(**keywords)
        assert str(raised.value) == message
    with pytest.raises(pixamo.SceneError, match=r"^<scene>:3: "):
        plugin.filter(scene="pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\nSIZE { x }\nend\n")


# A misspelling, and options of apply_file that are no setting.
@pytest.mark.parametrize("keyword", ["sise", "frames", "mask"])
def test_a_keyword_filter_does_not_take_is_refused_as_python_refuses_one(plugin, keyword):
    with pytest.raises(TypeError) as raised:
        plugin.filter(size=4, **{keyword: 3})
    assert str(raised.value) == f"filter() got an unexpected keyword argument '{keyword}'"


def public_names(namespace):
    return {name for name in dir(namespace) if not name.startswith("_")}


def test_every_function_explains_itself():
    assert "float32" in pixamo.__doc__
    for name in public_names(pixamo):
        value = getattr(pixamo, name)
        if callable(value):
            assert value.__doc__ and len(value.__doc__) > 40, name
    for cls in (pixamo.Plugin, pixamo.Filter):
        for name in public_names(cls):
            assert getattr(cls, name).__doc__, f"{cls.__name__}.{name}"
    apply_help = pixamo.Filter.apply.__doc__
    assert apply_help.startswith("apply(rgba, mask) -> numpy.ndarray")
    for words in ["float32", "TypeError", "interpreter lock", "Filter.copy()", "(H, W, 3) or (H, W, 4)"]:
        assert words in apply_help
    for keyword in pixamo.APPLY_OPTIONS:
        assert keyword in pixamo.apply_file.__doc__ + pixamo.apply_sequence.__doc__, keyword


def test_the_stubs_name_what_the_module_has():
    stubs = ast.parse((Path(pixamo.__file__).parent / "pixamo.pyi").read_text())
    names = {node.name for node in stubs.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    names |= {node.target.id for node in stubs.body if isinstance(node, ast.AnnAssign)}
    assert public_names(pixamo) <= names
    classes = {node.name: node for node in stubs.body if isinstance(node, ast.ClassDef)}
    for cls in (pixamo.Plugin, pixamo.Filter):
        members = {node.name for node in classes[cls.__name__].body if isinstance(node, ast.FunctionDef)}
        assert public_names(cls) <= members, cls.__name__
    filter_stub = next(node for node in classes["Plugin"].body if getattr(node, "name", "") == "filter")
    assert [arg.arg for arg in filter_stub.args.args[1:]] == ["size", "type", "clip", "alpha_threshold", "scene"]


def test_cmake_install_puts_the_module_its_plugin_and_stubs_in_site_packages(tmp_path):
    site = os.environ["PIXAMO_PYTHON_INSTALL_DIR"]
    subprocess.run(["cmake", "--install", BUILD, "--component", "python"], check=True, capture_output=True,
                   env={**os.environ, "DESTDIR": str(tmp_path)})
    installed = tmp_path / site.lstrip("/")
    names = sorted(path.name for path in installed.iterdir())
    assert names[1:] == ["pixamo.pyi", "qv_pixamo.p"] and names[0].startswith("pixamo.cpython")
    script = ("import pixamo, numpy as np; f = pixamo.Plugin().filter(size=16, type='area'); "
              "print(pixamo.Plugin().path, f.apply(np.random.rand(64, 64, 4).astype('float32'), "
              "np.ones((64, 64))).shape)")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, cwd=tmp_path,
                            env={**os.environ, "PYTHONPATH": str(installed)})
    assert result.stdout.split() == [str(installed / "qv_pixamo.p"), "(64,", "64,", "4)"], result.stderr
