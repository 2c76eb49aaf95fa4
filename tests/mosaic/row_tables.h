// An instance whose row tables point into a frame, as the pass leaves them,
// so that a statistic can be called on its own.
#pragma once

#include "host/frame_planes.h"
#include "instance/filter_instance.h"

#include <vector>

namespace pixamo::testing {

struct RowTables {
    std::vector<const float *> rows[5];

    RowTables(FilterInstance *instance, const host::FramePlanes &frame) {
        int table = 0;
        for (int32_t code : {BUFFER_RED, BUFFER_GREEN, BUFFER_BLUE, BUFFER_ALPHA, BUFFER_MASK}) {
            for (int32_t y = 0; y < frame.height; ++y) rows[table].push_back(frame.plane(code)->data() + frame.index(0, y));
            ++table;
        }
        instance->redRows = rows[0].data(), instance->greenRows = rows[1].data(), instance->blueRows = rows[2].data();
        instance->alphaRows = rows[3].data(), instance->maskRows = rows[4].data();
    }
};

}  // namespace pixamo::testing
