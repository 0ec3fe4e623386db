// Four floats worked on at once: the compilers' vector extension, which
// becomes the machine's vector instructions where it has them, for the few
// loops the optimiser will not vectorise by itself (a reduction, a transform's
// butterflies).
#pragma once

#include <cstring>

namespace tarnwic {

using FloatLanes = float __attribute__((vector_size(16)));
using IntLanes = int __attribute__((vector_size(16)));

inline FloatLanes LoadLanes(const float* p) {
    FloatLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreLanes(float* p, FloatLanes v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace tarnwic
