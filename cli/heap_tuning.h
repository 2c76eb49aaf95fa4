// Heap settings for runs of many large frames.
#pragma once

namespace pixamo::cli {

// Frames allocate and free buffers of the same few large sizes over and
// over. By default the C library hands such memory back to the system after
// each frame and takes it again, zero-filled page by page, for the next;
// keeping it costs nothing a frame would not use anyway.
void keepFreedFrameMemory();

}  // namespace pixamo::cli
