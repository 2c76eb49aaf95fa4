/*
 * Copies libav's message from a stack buffer, which av_strerror fills even for unknown codes.
 */
#include "frames/movie_error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace pixamo::frames {

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace pixamo::frames
