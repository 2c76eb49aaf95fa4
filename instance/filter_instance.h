// The per-instance record and the instance operations the host calls.
#pragma once

#include "module/host_interface.h"

#include <cstdint>

// The record the host's handle points to. Field order is part of the module's
// own contract: copyInstance duplicates it in one block.
struct FilterInstance {
    char description[128];

    // Options panel handles, meaningful only while the panel is open.
    const PanelServices *panelServices;
    PanelHandle panel;
    PanelControl *sizeControl;
    PanelControl *typeControl;
    PanelControl *clipControl;
    PanelControl *alphaControl;

    // The four settings.
    int32_t pixelSize;
    int32_t type;
    int32_t clip;
    double alphaThreshold;

    // Working tables of one frame pass; not cleared afterwards.
    uint32_t *colourKeys;
    int32_t *colourCounts;
    const float **redRows;
    const float **greenRows;
    const float **blueRows;
    const float **alphaRows;
    const float **maskRows;
};

namespace pixamo {

// The name of both servers and the description of every instance.
inline constexpr char serverName[] = "QV_Pixamo";

FilterInstance *createInstance(void *context, void *item) noexcept;
void destroyInstance(FilterInstance *instance) noexcept;
int32_t copyInstance(FilterInstance *first, FilterInstance *second) noexcept;
const char *describeInstance(FilterInstance *instance) noexcept;

}  // namespace pixamo
