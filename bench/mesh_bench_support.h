// Shared by the mesh benchmarks: the clock, and the two faces of every cell
// of a sheet of n x n cells given its (n + 1) x (n + 1) vertices row by row.
#ifndef TIVORE_BENCH_MESH_BENCH_SUPPORT_H
#define TIVORE_BENCH_MESH_BENCH_SUPPORT_H

#include "segmentation/MeshSearch.h"

#include <Common/TriFace.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace meshbench {

typedef std::chrono::steady_clock Clock;

inline double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

inline MeshSearch::Faces sheetFaces(const std::vector<Maybe<Vector4d>>& v, int n)
{
    MeshSearch::Faces f;
    auto at = [&](int i, int j) { return v[std::size_t(j) * (n + 1) + i]; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            f.append(VARO::BRep::TriFace(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
            f.append(VARO::BRep::TriFace(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
        }
    return f;
}

}  // namespace meshbench

#endif
