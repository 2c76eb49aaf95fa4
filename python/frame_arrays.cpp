/*
 * Checks numpy arrays and moves pixels between them and the host's float planes. colourArray and
 * maskArray need the interpreter and reduce an array to a pointer, byte strides and sizes.
 * framePlanes and storeFrame then work on those alone, so they can run with the lock released. The
 * views do not own the colour memory, so the caller's array must outlive them.
 */
#include "python/frame_arrays.h"

#include <cmath>
#include <limits>
#include <string>

namespace py = pybind11;

namespace pixamo::python {

namespace {

// Words a shape as Python prints a tuple: (4, 6), or (5,) with its comma for one dimension.
std::string shapeText(const py::array &array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) text += (i ? ", " : "") + std::to_string(array.shape(i));
    return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string dtypeText(const py::array &array) { return py::str(array.dtype()).cast<std::string>(); }

// Kind 'f' takes in every float width, so colourArray checks the item size besides.
bool isNativeFloat(const py::array &array) {
    return array.dtype().kind() == 'f' && array.dtype().attr("isnative").cast<bool>();
}

int32_t frameEdge(const py::array &array, int axis, const char *what) {
    if (array.shape(axis) > std::numeric_limits<int32_t>::max())
        throw py::value_error(std::string(what) + ": shape " + shapeText(array) +
                              " is larger than a frame can be (2147483647 pixels a side)");
    return static_cast<int32_t>(array.shape(axis));
}

// Narrows one mask value without letting a mark vanish. A double of 1e-300 rounds to 0.0f although
// it is not 0, so the smallest float is returned instead, with the sign kept: -1e-300 gives the
// negative one. A true 0 stays 0.
template <typename Value>
float maskValue(const std::byte *pixel) {
    const Value value = *reinterpret_cast<const Value *>(pixel);
    const auto single = static_cast<float>(value);
    if (single == 0.0f && value != 0) return std::copysign(std::numeric_limits<float>::denorm_min(), single);
    return single;
}

// Steps through the mask by byte strides, which numpy makes negative for a flipped view, so data
// need not be the lowest address. The mask must be as large as the planes; maskArray has checked
// that against the frame.
template <typename Value>
void readMask(const MaskArray &mask, host::FramePlanes &planes) {
    for (int32_t y = 0; y < planes.height; ++y) {
        const std::byte *row = mask.data + y * mask.strides[0];
        float *target = planes.mask.data() + planes.index(0, y);
        for (int32_t x = 0; x < planes.width; ++x) target[x] = maskValue<Value>(row + x * mask.strides[1]);
    }
}

}  // namespace

ColourArray colourArray(const py::array &rgba, bool toWrite) {
    // A float64 array fails on item size and a byte-swapped float32 on byte order. at() reads the
    // memory as native floats, so either would give wrong values.
    if (!(isNativeFloat(rgba) && rgba.itemsize() == 4))
        throw py::type_error("rgba: dtype " + dtypeText(rgba) +
                             " is not float32; convert it first, e.g. rgba.astype(numpy.float32)");
    if (rgba.ndim() != 3 || (rgba.shape(2) != 3 && rgba.shape(2) != 4))
        throw py::value_error("rgba: shape " + shapeText(rgba) + " is not (height, width, 3 or 4)");
    if (toWrite && !rgba.writeable()) throw py::value_error("rgba: the array is read-only");
    ColourArray frame;
    frame.height = frameEdge(rgba, 0, "rgba");
    frame.width = frameEdge(rgba, 1, "rgba");
    frame.channels = static_cast<int>(rgba.shape(2));
    // Written only through arrays that were checked to be writeable.
    frame.data = static_cast<std::byte *>(const_cast<void *>(rgba.data()));
    for (int i = 0; i < 3; ++i) frame.strides[i] = rgba.strides(i);
    return frame;
}

MaskArray maskArray(const py::array &mask, const ColourArray &frame) {
    if (mask.dtype().kind() != 'f')
        throw py::type_error("mask: dtype " + dtypeText(mask) +
                             " is not a float type; convert it first, e.g. mask.astype(numpy.float32)");
    const bool single = mask.ndim() == 3 && mask.shape(2) == 1;
    if (mask.ndim() != 2 && !single)
        throw py::value_error("mask: shape " + shapeText(mask) +
                              " is not (height, width) or (height, width, 1)");
    if (mask.shape(0) != frame.height || mask.shape(1) != frame.width)
        throw py::value_error("mask: shape " + shapeText(mask) + " does not match the frame's (" +
                              std::to_string(frame.height) + ", " + std::to_string(frame.width) + ")");
    MaskArray result;
    // Holding the array, or the converted copy put in its place below, keeps data valid as long as
    // the result lives.
    result.held = mask;
    // readMask reads native numbers, so a byte-swapped mask is first copied into native order.
    if (!mask.dtype().attr("isnative").cast<bool>())
        result.held = mask.attr("astype")(mask.dtype().attr("newbyteorder")("="));
    // float16 widens exactly to float32.
    const py::ssize_t size = result.held.itemsize();
    if (size != sizeof(float) && size != sizeof(double) && size != sizeof(long double))
        result.held = result.held.attr("astype")("float32");
    // Taken after the conversions, since a copy has its own address, strides and item size.
    result.data = static_cast<const std::byte *>(result.held.data());
    result.strides[0] = result.held.strides(0);
    result.strides[1] = result.held.strides(1);
    result.itemSize = result.held.itemsize();
    return result;
}

host::FramePlanes framePlanes(const ColourArray &rgba, const MaskArray &mask) {
    host::FramePlanes planes(rgba.width, rgba.height);
    for (int32_t y = 0; y < rgba.height; ++y)
        for (int32_t x = 0; x < rgba.width; ++x) {
            const std::size_t i = planes.index(x, y);
            planes.red[i] = rgba.at(x, y, 0);
            planes.green[i] = rgba.at(x, y, 1);
            planes.blue[i] = rgba.at(x, y, 2);
            planes.alpha[i] = rgba.hasAlpha() ? rgba.at(x, y, 3) : 1.0f;
        }
    // maskArray leaves just these three sizes. Where long double is as wide as double, the double
    // branch serves both.
    if (mask.itemSize == sizeof(float))
        readMask<float>(mask, planes);
    else if (mask.itemSize == sizeof(double))
        readMask<double>(mask, planes);
    else
        readMask<long double>(mask, planes);
    return planes;
}

void storeFrame(const host::FramePlanes &output, const ColourArray &target) {
    // The loops follow the target's size, so output must be at least as large. In filterInto both
    // come from the same frame shape.
    for (int32_t y = 0; y < target.height; ++y)
        for (int32_t x = 0; x < target.width; ++x) {
            const std::size_t i = output.index(x, y);
            target.at(x, y, 0) = output.red[i];
            target.at(x, y, 1) = output.green[i];
            target.at(x, y, 2) = output.blue[i];
            if (target.hasAlpha()) target.at(x, y, 3) = output.alpha[i];
        }
}

}  // namespace pixamo::python
