/*
 * Pixelates whole planes with two OpenCV resizes: an area average down to one value per tile, then
 * a nearest-neighbour enlargement back to frame size. The constructor wraps the planes once, and
 * the timed calls reuse those wrappers and the intermediate images.
 */
#include "bench/opencv_pixelate.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace pixamo::bench {

namespace {

// The Mat borrows the vector's memory and copies nothing, so the vector must outlive it and keep
// its size. The const_cast is there because Mat has no read-only form.
cv::Mat wrap(const host::FramePlanes &frame, const std::vector<float> &plane) {
    return cv::Mat(frame.height, frame.width, CV_32F, const_cast<float *>(plane.data()));
}

}  // namespace

struct OpenCvPixelate::Planes {
    cv::Mat input[4], output[4], mask;
    cv::Size frameSize, tileGrid;
    cv::Mat shrunk, shrunkMask, untouchedTiles, untouched;
};

OpenCvPixelate::OpenCvPixelate(const host::FramePlanes &input, int32_t pixelSize)
    : input_(input), output_(input), planes_(new Planes) {
    output_.mask = {};  // the recipe writes colour and alpha only
    // Holds for the whole process, not just this object.
    cv::setNumThreads(1);
    const std::vector<float> *inputs[] = {&input.red, &input.green, &input.blue, &input.alpha};
    std::vector<float> *outputs[] = {&output_.red, &output_.green, &output_.blue, &output_.alpha};
    for (int plane = 0; plane < 4; ++plane) {
        planes_->input[plane] = wrap(input, *inputs[plane]);
        planes_->output[plane] = wrap(output_, *outputs[plane]);
    }
    planes_->mask = wrap(input, input.mask);
    planes_->frameSize = cv::Size(input.width, input.height);
    planes_->tileGrid = cv::Size((input.width + pixelSize - 1) / pixelSize, (input.height + pixelSize - 1) / pixelSize);
}

OpenCvPixelate::~OpenCvPixelate() { delete planes_; }

void OpenCvPixelate::pixelate() {
    Planes &p = *planes_;
    for (int plane = 0; plane < 4; ++plane) {
        cv::resize(p.input[plane], p.shrunk, p.tileGrid, 0, 0, cv::INTER_AREA);
        // The output already has this size and type, so OpenCV writes into the wrapped plane and
        // allocates nothing.
        cv::resize(p.shrunk, p.output[plane], p.frameSize, 0, 0, cv::INTER_NEAREST);
    }
}

void OpenCvPixelate::pixelateMasked() {
    Planes &p = *planes_;
    pixelate();
    cv::resize(p.mask, p.shrunkMask, p.tileGrid, 0, 0, cv::INTER_AREA);
    // With marks of 0 and 1 the mean is zero only if no pixel is marked: one mark in an 8 x 8 tile
    // gives 1/64. Such unmarked tiles become 255, the 8-bit mask copyTo expects.
    cv::compare(p.shrunkMask, 0.0, p.untouchedTiles, cv::CMP_EQ);
    cv::resize(p.untouchedTiles, p.untouched, p.frameSize, 0, 0, cv::INTER_NEAREST);
    for (int plane = 0; plane < 4; ++plane) p.input[plane].copyTo(p.output[plane], p.untouched);
}

}  // namespace pixamo::bench
