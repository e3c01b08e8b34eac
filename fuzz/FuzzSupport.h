// Shared by the fuzz targets: a private scratch folder for inputs that a
// reader takes by path, and a walk over a returned volume that reads what a
// caller would (extents, one voxel per slice, minimum and maximum), so a
// half-built volume shows up under the sanitizers.
#ifndef TIVORE_FUZZSUPPORT_H
#define TIVORE_FUZZSUPPORT_H

#include <Common/Image.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// The process's scratch folder (made once, removed at exit).
const std::string& scratchDir();

// Writes bytes to scratchDir()/name and returns the path.
std::string writeScratch(const std::string& name, const uint8_t* data, size_t size);

// Reads through the volume as a caller would, then deletes it.
void touchAndDelete(VARO::Image* image);

} // namespace fuzzsupport

#endif
