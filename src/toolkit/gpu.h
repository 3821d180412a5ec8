#pragma once
// Whether the machine has a GPU to draw with.

namespace tavimor::tk {

// Whether there is a DRM render node (/dev/dri/renderD*). Without one, whatever asks for GL gets
// Mesa's software rasteriser: GL then costs start-up time and memory and draws nothing faster.
bool hasGpuRenderNode();

}  // namespace tavimor::tk
