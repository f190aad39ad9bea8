#pragma once
// How many times a picture has been drawn from its SVG source in this
// process. Pictures are drawn once per size and pixel ratio and then reused,
// so an idle or typing window adds nothing here; the benchmarks read it.
#include <cstdint>

std::uint64_t ImageRenderCount();

// Called by the image store for each drawing.
void CountImageRender();
