"""apply_file and apply_sequence against the built pixamo command: the same
files byte for byte, the same messages."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import pixamo
from conftest import COMMAND, command_message, make_image, oiiotool, run_command


def command_flags(options):
    """The command line of keyword options, through the module's own table."""
    flags = []
    for keyword, value in options.items():
        option = pixamo.APPLY_OPTIONS[keyword]
        if isinstance(value, list):
            for item in value:
                flags += [option, str(item)]
        elif value is True:
            flags.append(option)
        elif value is False:
            flags.append("--no-" + option[2:])
        else:
            flags += [option, str(value)]
    return flags


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    """Made once: oiiotool takes a while to start."""
    made = tmp_path_factory.mktemp("images")
    make_image(made / "beauty.exr", seed=1)
    make_image(made / "shot.0001.exr", width=8, height=8)
    oiiotool("--pattern", "noise:type=uniform:min=0:max=1:seed=4", "40x30", 3, "-d", "uint8",
             "-o", made / "photo.png")
    oiiotool("--pattern", "checker:width=7:height=5:color1=0:color2=1", "40x30", 3, "-d", "uint8",
             "-o", made / "matte.png")
    (made / "look.pxs").write_text("pixamo-scene 1\nfilter ImageFilterHandler QV_Pixamo\n"
                                   "HED1 { 0 }\nSIZE { 6 }\nTYPE { 2 }\nCLIP { 1 }\nend\n")
    shutil.copy(made / "look.pxs", made / "pixamo-scene-look.pxs")
    for frame in range(1, 5):
        make_image(made / "sequence" / f"shot.{frame:04d}.exr", width=40, height=24, seed=frame)
    oiiotool("--pattern", "noise:seed=2", "32x24", 4, "--chnames", "R,G,B,A",
             "--pattern", "checker:width=5:height=5:color1=0:color2=1", "32x24", 1, "--chnames", "mask",
             "--chappend", "--pattern", "noise:seed=5", "32x24", 3, "--chnames", "diffuse.R,diffuse.G,diffuse.B",
             "--chappend", "-d", "half", "-o", made / "layers.exr")
    return made


@pytest.fixture
def folder(tmp_path, images):
    for name in ("beauty.exr", "photo.png", "matte.png", "look.pxs", "pixamo-scene-look.pxs", "layers.exr"):
        shutil.copy(images / name, tmp_path / name)
    return tmp_path


IMAGE_CASES = {
    "defaults": ("beauty.exr", "out.exr", {}),
    "area, size 16, clip": ("beauty.exr", "out.exr", {"type": "area", "size": 16, "clip": True}),
    "threshold, float output": ("beauty.exr", "out.exr",
                                {"type": "color2", "alpha_threshold": 0.3, "format": "float"}),
    "mask from alpha channel": ("beauty.exr", "out.exr", {"mask_channel": "A", "clip": False}),
    "scene file and a flag over it": ("beauty.exr", "out.exr", {"scene": "look.pxs", "size": 3}),
    "scene file named as a scene starts": ("beauty.exr", "out.exr", {"scene": "pixamo-scene-look.pxs"}),
    "mask image, no alpha": ("photo.png", "out.png", {"mask": "matte.png", "mask_from": "luminance"}),
    "every colour layer": ("layers.exr", "out.exr", {"layers": "all", "type": "area"}),
    "named layers": ("layers.exr", "out.exr", {"layers": "main,diffuse", "size": 4}),
    "two mask sources, grown": ("beauty.exr", "out.exr", {"mask_channel": ["mask", "A"], "grow": 2,
                                                          "mask_threshold": 0.5}),
    "mask image inverted, subtracted": ("photo.png", "out.png", {"mask": "matte.png", "invert_mask": True,
                                                                 "subtract_mask": ["matte.png"]}),
    "mask image's red channel": ("photo.png", "out.tif", {"mask": "matte.png", "mask_from": "channel:R",
                                                          "format": "uint16"}),
}


@pytest.mark.parametrize("source,target,options", IMAGE_CASES.values(), ids=IMAGE_CASES.keys())
def test_apply_file_writes_the_commands_file_byte_for_byte(folder, source, target, options):
    status, lines = run_command("apply", source, "-o", "command-" + target, *command_flags(options), cwd=folder)
    assert status == 0, lines
    os.chdir(folder)
    assert pixamo.apply_file(source, Path("module-" + target), **options) is None
    written = (folder / ("module-" + target)).read_bytes()
    assert written == (folder / ("command-" + target)).read_bytes()
    assert written != (folder / source).read_bytes()


# Each way a path argument can give a name that is not UTF-8.
SPELLINGS = {
    "bytes": lambda name: name,
    "str, as os.fsdecode gives it": os.fsdecode,
    "os.PathLike": lambda name: Path(os.fsdecode(name)),
}


@pytest.mark.parametrize("spelled", SPELLINGS.values(), ids=SPELLINGS.keys())
def test_file_names_that_are_not_utf8_reach_the_files_they_name(folder, spelled):
    os.chdir(folder)
    for source, target in [("photo.png", b"ph\xf6to.png"), ("matte.png", b"m\xe4tte.png"),
                           ("look.pxs", b"l\xf6\xf6k.pxs"), (pixamo.default_plugin_path(), b"pl\xfcg.p")]:
        shutil.copy(source, target)
    names = {"input": b"ph\xf6to.png", "mask": b"m\xe4tte.png", "scene": b"l\xf6\xf6k.pxs",
             "plugin": b"pl\xfcg.p", "save_scene": b"s\xe4ved.pxs", "report": b"r\xe9port.jsonl"}
    status, lines = run_command("apply", os.fsdecode(names["input"]), "-o", "command.png",
                                *[os.fsdecode(word) for keyword in ("mask", "scene", "plugin")
                                  for word in ("--" + keyword, names[keyword])],
                                "--save-scene", "command.pxs", cwd=folder)
    assert status == 0, lines
    calls = []
    pixamo.apply_file(spelled(names.pop("input")), spelled(b"\xf6ut.png"), progress=lambda *call: calls.append(call),
                      **{keyword: spelled(name) for keyword, name in names.items()})
    assert Path(os.fsdecode(b"\xf6ut.png")).read_bytes() == Path("command.png").read_bytes()
    assert Path(os.fsdecode(names["save_scene"])).read_bytes() == Path("command.pxs").read_bytes()
    assert '"status":"done"' in Path(os.fsdecode(names["report"])).read_text(errors="surrogateescape")
    assert calls == [(1, 1, os.fsdecode(b"\xf6ut.png"))]


def test_a_clip_given_as_a_number_is_the_clip_of_a_scene_holding_it(folder):
    os.chdir(folder)
    Path("clip.pxs").write_text(Path("look.pxs").read_text().replace("CLIP { 1 }", "CLIP { 2 }"))
    status, lines = run_command("apply", "beauty.exr", "-o", "command.exr", "--scene", "clip.pxs", cwd=folder)
    assert status == 0, lines
    pixamo.apply_file("beauty.exr", "module.exr", scene="look.pxs", clip=2)
    assert Path("module.exr").read_bytes() == Path("command.exr").read_bytes()


def test_the_commands_notes_are_run_warnings(folder):
    os.chdir(folder)
    status, lines = run_command("apply", "layers.exr", "-o", "command.exr", cwd=folder)
    assert status == 0 and len(lines) == 1 and "diffuse" in lines[0], lines
    with pytest.warns(pixamo.RunWarning) as warned:
        pixamo.apply_file("layers.exr", "module.exr")
    assert ["pixamo: " + str(warning.message) for warning in warned] == lines
    assert Path("module.exr").read_bytes() == Path("command.exr").read_bytes()


def test_save_scene_and_report_are_the_commands(folder):
    os.chdir(folder)
    options = {"size": 12, "type": "area2", "save_scene": "saved.pxs", "report": "run.jsonl"}
    pixamo.apply_file("beauty.exr", "module.exr", **{**options, "save_scene": "module.pxs",
                                                      "report": "module.jsonl"})
    status, lines = run_command("apply", "beauty.exr", "-o", "command.exr", *command_flags(options), cwd=folder)
    assert status == 0, lines
    assert Path("module.pxs").read_bytes() == Path("saved.pxs").read_bytes()
    module_line, command_line = Path("module.jsonl").read_text(), Path("run.jsonl").read_text()
    # The same fields, told apart only by the output's name and the time taken.
    strip = lambda line: line.split('"seconds"')[0].replace("module.exr", "OUT").replace("command.exr", "OUT")
    assert strip(module_line) == strip(command_line) and '"status":"done"' in module_line


@pytest.fixture
def sequence(tmp_path, images):
    for frame in range(1, 5):
        name = f"shot.{frame:04d}.exr"
        shutil.copy(images / "sequence" / name, tmp_path / name)
    (tmp_path / "module").mkdir()
    (tmp_path / "command").mkdir()
    return tmp_path


SEQUENCE_CASES = {
    "every frame, two threads": ({"threads": 2, "type": "average2", "size": 5}, [1, 2, 3, 4]),
    "a range with a step": ({"frames": "1-4x2", "clip": True}, [1, 3]),
    "marks held over a frame": ({"hold": 1, "threads": 3}, [1, 2, 3, 4]),
    "the second of two chunks": ({"frames": "1-4", "chunk": "1/2", "threads": 1}, [3, 4]),
}


@pytest.mark.parametrize("options,frames", SEQUENCE_CASES.values(), ids=SEQUENCE_CASES.keys())
def test_apply_sequence_writes_the_commands_frames(sequence, options, frames):
    os.chdir(sequence)
    status, lines = run_command("apply", "shot.####.exr", "-o", "command/shot.####.exr", "--progress", "none",
                                *command_flags(options), cwd=sequence)
    assert status == 0, lines
    calls = []
    report = pixamo.apply_sequence("shot.####.exr", "module/shot.%04d.exr",
                                   progress=lambda *call: calls.append(call), **options)
    assert report == {"written": frames, "skipped": []}
    assert sorted(os.listdir("module")) == sorted(os.listdir("command")) == [f"shot.{f:04d}.exr" for f in frames]
    for name in os.listdir("command"):
        assert (sequence / "module" / name).read_bytes() == (sequence / "command" / name).read_bytes()
    assert [call[:2] for call in calls] == [(done, len(frames)) for done in range(1, len(frames) + 1)]
    assert sorted(call[2] for call in calls) == [f"module/shot.{f:04d}.exr" for f in frames]


def test_skip_existing_leaves_existing_frames_and_says_which(sequence):
    os.chdir(sequence)
    Path("module/shot.0002.exr").write_bytes(b"kept")
    report = pixamo.apply_sequence("shot.####.exr", "module/shot.####.exr", skip_existing=True)
    assert report == {"written": [1, 3, 4], "skipped": [2]}
    assert Path("module/shot.0002.exr").read_bytes() == b"kept"


def test_failed_frames_are_listed_as_the_command_lists_them(sequence):
    os.chdir(sequence)
    Path("shot.0003.exr").write_bytes(Path("shot.0003.exr").read_bytes()[:300])
    status, lines = run_command("apply", "shot.####.exr", "-o", "command/shot.####.exr", "--progress", "none",
                                "--threads", "1", cwd=sequence)
    assert status == 1
    with pytest.raises(pixamo.FrameError) as raised:
        pixamo.apply_sequence("shot.####.exr", "command/shot.####.exr", threads=1)
    assert "pixamo: " + str(raised.value) == lines[-1] == "pixamo: 1 of 4 frames failed: 3"
    assert ["pixamo: " + line for line in raised.value.failures] == lines[:-1]
    assert raised.value.failures[0].startswith("frame 3: shot.0003.exr: ")
    assert raised.value.written == 3


def test_what_the_progress_callback_raises_is_raised_after_the_run(sequence):
    os.chdir(sequence)

    def progress(done, total, output):
        raise KeyError(output)

    with pytest.raises(KeyError):
        pixamo.apply_sequence("shot.####.exr", "module/shot.####.exr", progress=progress, threads=1)
    assert len(os.listdir("module")) == 4


@pytest.mark.parametrize("raising_call", [1, 3])
def test_frames_that_failed_are_raised_from_what_the_progress_callback_raised(sequence, raising_call):
    os.chdir(sequence)
    calls = []

    def progress(done, total, output):
        calls.append(done)
        if done == raising_call:
            raise KeyError(output)

    with pytest.raises(pixamo.FrameError) as raised:
        pixamo.apply_sequence("shot.####.exr", "module/shot.####.exr", frames="1-6", threads=1, progress=progress)
    assert str(raised.value) == "2 of 6 frames failed: 5, 6"
    assert raised.value.failures == ["frame 5: shot.0005.exr: no such file", "frame 6: shot.0006.exr: no such file"]
    assert raised.value.written == 4
    assert isinstance(raised.value.__cause__, KeyError)
    assert raised.value.__cause__.args == (f"module/shot.{raising_call:04d}.exr",)
    # Called no more once it raised, while the run went on to every frame.
    assert calls == list(range(1, raising_call + 1))
    assert len(os.listdir("module")) == 4


COMMAND_REFUSALS = {
    # arguments of pixamo apply; the module's call; the exception
    "missing mask channel": (["beauty.exr", "-o", "x.exr", "--mask-channel", "nope"],
                             lambda: pixamo.apply_file("beauty.exr", "x.exr", mask_channel="nope"),
                             pixamo.FrameError),
    "output over its input": (["beauty.exr", "-o", "./beauty.exr"],
                              lambda: pixamo.apply_file("beauty.exr", "./beauty.exr"), ValueError),
    "size not a number": (["beauty.exr", "-o", "x.exr", "--size", "8px"],
                          lambda: pixamo.apply_file("beauty.exr", "x.exr", size="8px"), ValueError),
    "type not a type": (["beauty.exr", "-o", "x.exr", "--type", "blur"],
                        lambda: pixamo.apply_file("beauty.exr", "x.exr", type="blur"), ValueError),
    "size past 32 bits": (["beauty.exr", "-o", "x.exr", "--size", "4294967296"],
                          lambda: pixamo.apply_file("beauty.exr", "x.exr", size=2**32), ValueError),
    "format unknown": (["beauty.exr", "-o", "x.exr", "--format", "int8"],
                       lambda: pixamo.apply_file("beauty.exr", "x.exr", format="int8"), ValueError),
    "mask_from without mask": (["beauty.exr", "-o", "x.exr", "--mask-from", "alpha"],
                               lambda: pixamo.apply_file("beauty.exr", "x.exr", mask_from="alpha"), ValueError),
    "missing scene": (["beauty.exr", "-o", "x.exr", "--scene", "none.pxs"],
                      lambda: pixamo.apply_file("beauty.exr", "x.exr", scene="none.pxs"), pixamo.SceneError),
    "missing input": (["gone.exr", "-o", "x.exr"], lambda: pixamo.apply_file("gone.exr", "x.exr"),
                      pixamo.FrameError),
    "no frame of the pattern": (["gone.####.exr", "-o", "x.####.exr"],
                                lambda: pixamo.apply_sequence("gone.####.exr", "x.####.exr"), pixamo.FrameError),
    "a bad frame list": (["shot.####.exr", "-o", "x.####.exr", "--frames", "3-1x"],
                         lambda: pixamo.apply_sequence("shot.####.exr", "x.####.exr", frames="3-1x"), ValueError),
    "threads below one": (["shot.####.exr", "-o", "x.####.exr", "--threads", "0"],
                          lambda: pixamo.apply_sequence("shot.####.exr", "x.####.exr", threads=0), ValueError),
    "a plug-in that is not one": (["beauty.exr", "-o", "x.exr", "--plugin", "beauty.exr"],
                                  lambda: pixamo.apply_file("beauty.exr", "x.exr", plugin="beauty.exr"),
                                  pixamo.PluginError),
    # Named as os.fsdecode gives a name that is not UTF-8.
    "missing input, not UTF-8": (["g\udcf6ne.exr", "-o", "x.exr"],
                                 lambda: pixamo.apply_file(b"g\xf6ne.exr", "x.exr"), pixamo.FrameError),
    "missing plug-in, not UTF-8": (["beauty.exr", "-o", "x.exr", "--plugin", "g\udcf6ne.p"],
                                   lambda: pixamo.apply_file("beauty.exr", "x.exr", plugin=b"g\xf6ne.p"),
                                   pixamo.PluginError),
    "missing scene, not UTF-8": (["beauty.exr", "-o", "x.exr", "--scene", "g\udcf6ne.pxs"],
                                 lambda: pixamo.apply_file("beauty.exr", "x.exr", scene=Path("g\udcf6ne.pxs")),
                                 pixamo.SceneError),
}


@pytest.mark.parametrize("arguments,call,exception", COMMAND_REFUSALS.values(), ids=COMMAND_REFUSALS.keys())
def test_errors_carry_the_commands_message(folder, images, arguments, call, exception):
    shutil.copy(images / "shot.0001.exr", folder / "shot.0001.exr")
    os.chdir(folder)
    before = sorted(os.listdir(folder))
    status, message = command_message("apply", *arguments, cwd=folder)
    with pytest.raises(exception) as raised:
        call()
    assert str(raised.value) == message
    assert status == (2 if exception is ValueError else 1)
    assert sorted(os.listdir(folder)) == before  # nothing half-written, by either


class PathGivingNumber:
    def __fspath__(self):
        return 3


def test_calls_the_command_has_no_line_for_are_refused_by_name(folder, images):
    shutil.copy(images / "shot.0001.exr", folder / "shot.0001.exr")
    os.chdir(folder)
    cases = [
        (lambda: pixamo.apply_file("beauty.exr", "x.exr", sizes=3), TypeError,
         "apply_file() got an unexpected keyword argument 'sizes'"),
        (lambda: pixamo.apply_file("beauty.exr", "x.exr", clip="yes"), TypeError,
         "clip: expected True, False or a whole number, not str"),
        (lambda: pixamo.apply_file("beauty.exr", "x.exr", size=[8]), TypeError,
         "size: expected a string or a path, not list"),
        (lambda: pixamo.apply_file("beauty.exr", "x.exr", progress=3), TypeError, "progress: expected a callable"),
        (lambda: pixamo.apply_file("beauty.exr", "\ud800.exr"), ValueError, "output: 'utf-8' codec can't encode"),
        (lambda: pixamo.apply_file("beauty.exr", "x.exr", mask=PathGivingNumber()), TypeError,
         "mask: expected PathGivingNumber.__fspath__() to return str or bytes, not int"),
        (lambda: pixamo.apply_file("beauty.exr", "x.exr", report={}), TypeError,
         "report: expected a string or a path, not dict"),
        (lambda: pixamo.apply_file("shot.####.exr", "x.####.exr"), ValueError, "use apply_sequence"),
        (lambda: pixamo.apply_sequence("beauty.exr", "x.exr"), ValueError, "use apply_file"),
    ]
    for call, exception, message in cases:
        with pytest.raises(exception) as raised:
            call()
        assert message in str(raised.value)
    assert not Path("x.exr").exists()


def test_every_keyword_is_an_option_of_the_command():
    help_text = subprocess.run([COMMAND, "apply", "--help"], capture_output=True, text=True, check=True).stdout
    for keyword, option in pixamo.APPLY_OPTIONS.items():
        assert option == "--" + keyword.replace("_", "-")
        assert option in help_text, option


INTERRUPTED_RUN = r"""
import os, signal, sys
import pixamo

def progress(done, total, output):
    if done == 1:
        os.kill(os.getpid(), signal.SIGINT)

try:
    pixamo.apply_sequence("shot.####.exr", "module/shot.####.exr", threads=1, progress=progress)
except KeyboardInterrupt as error:
    print("interrupted:", error)
print("frames:", len(os.listdir("module")))
try:
    os.kill(os.getpid(), signal.SIGINT)  # the interpreter's own handler is back
    signal.pause()
except KeyboardInterrupt:
    print("handler back")
"""


def test_an_interrupt_finishes_the_frame_in_flight_and_raises_keyboard_interrupt(sequence):
    result = subprocess.run([sys.executable, "-c", INTERRUPTED_RUN], cwd=sequence, capture_output=True,
                            text=True, timeout=60)
    assert result.stdout.splitlines() == [
        "interrupted: interrupted: 1 of 4 frames written, 0 failed, 3 not started",
        "frames: 1",
        "handler back",
    ], result.stderr
    assert not [name for name in os.listdir(sequence / "module") if name.startswith(".")]


def test_a_movie_goes_through_apply_file_as_through_the_command(folder):
    if shutil.which("ffmpeg") is None:
        pytest.skip("the ffmpeg tool is not installed")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=40x30:rate=10",
                    "-frames:v", "6", "-pix_fmt", "yuv420p", folder / "clip.mp4"], check=True)
    options = {"mask": "matte.png", "codec": "ffv1", "type": "color", "size": 4}
    status, lines = run_command("apply", "clip.mp4", "-o", "command.mov", "--progress", "none",
                                *command_flags(options), cwd=folder)
    assert status == 0, lines
    os.chdir(folder)
    calls = []
    assert pixamo.apply_file("clip.mp4", "module.mov", progress=lambda *call: calls.append(call), **options) is None
    assert Path("module.mov").read_bytes() == Path("command.mov").read_bytes()
    assert [call[:2] for call in calls] == [(done, 6) for done in range(1, 7)]
    with pytest.raises(ValueError, match="clip.mp4: not a frame pattern"):
        pixamo.apply_sequence("clip.mp4", "other.mov")
    # Both outputs at once, as -o given twice.
    status, lines = run_command("apply", "clip.mp4", "-o", "both.mov", "-o", "command.####.png", "--progress", "none",
                                *command_flags(options), cwd=folder)
    assert status == 0, lines
    assert pixamo.apply_file("clip.mp4", ["module-both.mov", Path("module.####.png")], **options) is None
    assert Path("module-both.mov").read_bytes() == Path("both.mov").read_bytes() == Path("command.mov").read_bytes()
    for frame in range(6):
        assert (Path(f"module.{frame:04d}.png").read_bytes() == Path(f"command.{frame:04d}.png").read_bytes())
    with pytest.raises(ValueError, match="other.mov: a second movie"):
        pixamo.apply_file("clip.mp4", ("one.mov", "other.mov"), **options)
    # A still sequence alone goes on past frames that fail, listed as the command lists them.
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=black:s=40x30", "-frames:v", "1",
                    folder / "black.png"], check=True)
    status, lines = run_command("apply", "clip.mp4", "-o", "none.####.png", "--mask", "black.png", "--require-mask",
                                "--progress", "none", cwd=folder)
    assert status == 1
    with pytest.raises(pixamo.FrameError) as raised:
        pixamo.apply_file("clip.mp4", "none.####.png", mask="black.png", require_mask=True)
    assert "pixamo: " + str(raised.value) == lines[-1] == "pixamo: 6 of 6 frames failed: 0, 1, 2, 3, 4, 5"
    assert ["pixamo: " + line for line in raised.value.failures] == lines[:-1]
    assert raised.value.failures[0] == "clip.mp4: frame 0: the mask marks no pixel (--require-mask)"
