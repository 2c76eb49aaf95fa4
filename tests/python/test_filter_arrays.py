"""Filter.apply and Filter.apply_: the array path against the module's own
frame pass, and what the arrays may be."""

import threading

import numpy as np
import pytest

import pixamo
from conftest import reference_pass, same_bits

TYPES = ["average", "area", "color", "average2", "area2", "color2"]


def special_frame(rng, height, width, channels=4):
    """Random colour and alpha with NaN, infinities, -0.0 and values past 0..1."""
    frame = rng.uniform(-0.25, 1.25, size=(height, width, channels)).astype(np.float32)
    flat = frame.reshape(-1)
    picks = rng.choice(flat.size, size=flat.size // 8, replace=False)
    specials = np.array([np.nan, np.inf, -np.inf, -0.0, 0.0, 1.0, 3e38, 1e-45], dtype=np.float32)
    flat[picks] = specials[rng.integers(0, specials.size, size=picks.size)]
    # A NaN with a payload of its own must come back as it went in.
    flat[picks[0]] = np.array([0x7FC01234], dtype=np.uint32).view(np.float32)[0]
    return frame


def special_mask(rng, height, width):
    mask = rng.choice(np.array([0.0, -0.0, 1.0, 0.5, np.nan, -2.0], dtype=np.float32),
                      size=(height, width), p=[0.4, 0.1, 0.2, 0.1, 0.1, 0.1])
    mask[: height // 3] = 0.0  # whole tiles without a mark
    return mask


CASES = [
    # size, clip, alpha_threshold, height, width
    (8, False, 0.0, 37, 29),
    (3, True, 0.25, 20, 31),
    (1, False, 0.5, 9, 13),
    (16, True, 0.0, 40, 40),
]


@pytest.mark.parametrize("type_index", range(len(TYPES)))
@pytest.mark.parametrize("size,clip,threshold,height,width", CASES)
def test_apply_equals_the_modules_own_pass_bit_for_bit(plugin, tmp_path, type_index, size, clip, threshold,
                                                       height, width):
    rng = np.random.default_rng(1000 * type_index + size)
    rgba = special_frame(rng, height, width)
    mask = special_mask(rng, height, width)
    f = plugin.filter(size=size, type=TYPES[type_index], clip=clip, alpha_threshold=threshold)
    expected = reference_pass(rgba, mask, size, type_index, clip, threshold, tmp_path)
    assert same_bits(f.apply(rgba, mask), expected)
    in_place = rgba.copy()
    f.apply_(in_place, mask)
    assert same_bits(in_place, expected)


@pytest.mark.parametrize("type_value,size", [(9, 8), (-1, 8), (1, 0), (0, -5)])
def test_values_the_plugin_ignores_leave_the_frame_as_it_came(plugin, tmp_path, type_value, size):
    rng = np.random.default_rng(7)
    rgba, mask = special_frame(rng, 16, 16), special_mask(rng, 16, 16)
    f = plugin.filter(size=size, type=type_value)
    out = f.apply(rgba, mask)
    assert same_bits(out, rgba)
    assert same_bits(out, reference_pass(rgba, mask, size, type_value, False, 0.0, tmp_path))


def test_a_frame_without_alpha_is_filtered_with_alpha_one_and_comes_back_without(plugin, tmp_path):
    rng = np.random.default_rng(3)
    rgb = special_frame(rng, 24, 20, channels=3)
    mask = special_mask(rng, 24, 20)
    f = plugin.filter(size=4, type="area", alpha_threshold=0.95)
    with_alpha = np.concatenate([rgb, np.ones((24, 20, 1), np.float32)], axis=2)
    expected = reference_pass(with_alpha, mask, 4, 1, False, 0.95, tmp_path)
    out = f.apply(rgb, mask)
    assert out.shape == (24, 20, 3) and out.dtype == np.float32
    assert same_bits(out, expected[:, :, :3])


# Views that are not C-contiguous, of a (40, 36, 5) frame.
VIEWS = {
    "transposed": lambda base: base[:, :, :4].transpose(1, 0, 2),
    "sliced with steps": lambda base: base[3:35:2, 1::3, :4],
    "channels reversed": lambda base: base[:, :, 3::-1],
    "every fifth value skipped": lambda base: base[:, :, :4],
    "Fortran order": lambda base: np.asfortranarray(base[:, :, :4]),
}


@pytest.mark.parametrize("view", VIEWS.values(), ids=VIEWS.keys())
def test_strided_frames_and_masks_give_what_their_contiguous_copies_give(plugin, view):
    rng = np.random.default_rng(11)
    f = plugin.filter(size=5, type="color")
    base = special_frame(rng, 40, 36, channels=5)
    rgba = view(base)
    height, width = rgba.shape[:2]
    mask = special_mask(rng, height, 2 * width)[:, ::2]  # strided too
    expected = f.apply(np.ascontiguousarray(rgba), np.ascontiguousarray(mask))
    assert same_bits(f.apply(rgba, mask), expected)
    assert same_bits(f.apply(rgba, mask[:, :, np.newaxis]), expected)
    f.apply_(rgba, mask)
    assert same_bits(rgba, expected)


def test_apply_in_place_writes_through_a_view_into_its_base(plugin):
    rng = np.random.default_rng(5)
    base = special_frame(rng, 30, 30)
    mask = np.ones((15, 30), np.float32)
    before = base.copy()
    expected = plugin.filter(size=4).apply(np.ascontiguousarray(base[::2]), mask)
    plugin.filter(size=4).apply_(base[::2], mask)
    assert same_bits(base[::2], expected)
    assert same_bits(base[1::2], before[1::2])


@pytest.mark.parametrize("dtype", [np.float16, np.float32, np.float64, np.longdouble,
                                   np.dtype(">f8"), np.dtype(">f4")])
def test_masks_of_every_float_type_mark_the_same_pixels(plugin, dtype):
    rng = np.random.default_rng(2)
    rgba = special_frame(rng, 32, 32)
    mask = special_mask(rng, 32, 32)
    f = plugin.filter(size=4, type="average2")
    assert same_bits(f.apply(rgba, mask.astype(dtype)), f.apply(rgba, mask))


def test_a_tiny_float64_mask_value_stays_marked(plugin):
    rgba = np.random.default_rng(4).random((8, 8, 4), dtype=np.float32)
    f = plugin.filter(size=8)
    tiny = np.zeros((8, 8))
    tiny[3, 3] = 1e-300
    unmarked = f.apply(rgba, np.zeros((8, 8)))
    assert same_bits(unmarked, rgba)
    assert same_bits(f.apply(rgba, tiny), f.apply(rgba, np.where(tiny != 0, 1.0, 0.0)))
    assert not same_bits(f.apply(rgba, tiny), unmarked)


@pytest.mark.parametrize("dtype", ["float64", "float16", "uint8", "uint16", "int32", ">f4", "complex64"])
def test_colour_of_another_dtype_is_refused_naming_it(plugin, dtype):
    rgba = np.zeros((4, 4, 4), dtype=dtype)
    f = plugin.filter()
    for call in (f.apply, f.apply_):
        with pytest.raises(TypeError, match=f"rgba: dtype {np.dtype(dtype)} is not float32"):
            call(rgba, np.ones((4, 4)))


@pytest.mark.parametrize("dtype", ["bool", "uint8", "int64", "complex128"])
def test_a_mask_of_another_kind_is_refused_naming_its_dtype(plugin, dtype):
    with pytest.raises(TypeError, match=f"mask: dtype {dtype} is not a float type"):
        plugin.filter().apply(np.zeros((4, 4, 4), np.float32), np.ones((4, 4), dtype=dtype))


@pytest.mark.parametrize("rgba_shape,mask_shape,message", [
    ((4, 4), (4, 4), r"rgba: shape \(4, 4\) is not \(height, width, 3 or 4\)"),
    ((4, 4, 2), (4, 4), r"rgba: shape \(4, 4, 2\) is not"),
    ((4, 4, 5), (4, 4), r"rgba: shape \(4, 4, 5\) is not"),
    ((1, 4, 4, 4), (4, 4), r"rgba: shape \(1, 4, 4, 4\) is not"),
    ((4, 4, 4), (4, 5), r"mask: shape \(4, 5\) does not match the frame's \(4, 4\)"),
    ((4, 6, 3), (6, 4), r"mask: shape \(6, 4\) does not match the frame's \(4, 6\)"),
    ((4, 4, 4), (4, 4, 2), r"mask: shape \(4, 4, 2\) is not \(height, width\) or \(height, width, 1\)"),
    ((4, 4, 4), (16,), r"mask: shape \(16,\) is not"),
])
def test_shapes_that_are_no_frame_are_refused(plugin, rgba_shape, mask_shape, message):
    with pytest.raises(ValueError, match=message):
        plugin.filter().apply(np.zeros(rgba_shape, np.float32), np.ones(mask_shape, np.float32))


def test_empty_frames_pass_and_read_only_arrays_are_not_written(plugin):
    f = plugin.filter()
    assert f.apply(np.zeros((0, 5, 4), np.float32), np.zeros((0, 5))).shape == (0, 5, 4)
    frozen = np.zeros((4, 4, 4), np.float32)
    frozen.flags.writeable = False
    assert f.apply(frozen, np.ones((4, 4))).shape == (4, 4, 4)
    with pytest.raises(ValueError, match="rgba: the array is read-only"):
        f.apply_(frozen, np.ones((4, 4)))


def test_one_filter_used_from_two_threads_at_once_raises_and_stays_right(plugin):
    rng = np.random.default_rng(9)
    big = rng.random((1500, 1500, 4), dtype=np.float32)
    big_mask = np.ones((1500, 1500), np.float32)
    f = plugin.filter(size=7, type="area")
    expected = f.copy().apply(big, big_mask)
    results, refusals = [], []
    done = threading.Event()

    def filter_repeatedly():
        for _ in range(12):
            results.append(f.apply(big, big_mask))
        done.set()

    worker = threading.Thread(target=filter_repeatedly)
    worker.start()
    small = rng.random((4, 4, 4), dtype=np.float32)
    while not done.is_set():
        try:
            f.apply(small, np.ones((4, 4)))
        except RuntimeError as error:
            refusals.append(str(error))
    worker.join()
    assert refusals, "the second thread was never refused"
    assert refusals[0] == ("this Filter is in use on another thread; give each thread its own with "
                           "Filter.copy()")
    assert all(same_bits(result, expected) for result in results)


def test_copies_run_in_threads_at_once_with_the_same_results(plugin):
    rng = np.random.default_rng(13)
    frames = [rng.random((300, 200, 4), dtype=np.float32) for _ in range(4)]
    mask = (rng.random((300, 200)) > 0.5).astype(np.float32)
    f = plugin.filter(size=6, type="color2", clip=True)
    expected = [f.apply(frame, mask) for frame in frames]
    copies = [f.copy() for _ in frames]
    results = [None] * len(frames)

    def run(index):
        for _ in range(5):
            results[index] = copies[index].apply(frames[index], mask)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(frames))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(same_bits(r, e) for r, e in zip(results, expected))
