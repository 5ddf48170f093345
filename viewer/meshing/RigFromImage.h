#pragma once

#include <string>

#include "skm/image/Image.h"
#include "skm/rig/Rig.h"
#include "viewer/meshing/MeshFromImage.h"

namespace skm {

// The world units a picture's pixel takes in a rig made from it.
inline constexpr double kPixelsPerUnit = 100.0;

// A rig of one root bone at the picture's centre and the picture as one part
// meshed by MeshFromImage, every vertex bound to the bone with weight 1: a
// start for posing and weighting. `path` is where the picture was read
// from; its file name, less the extension, names the part and the image
// ("picture" if that leaves nothing). World y is up, so the picture's top
// row is at +height / 2 / kPixelsPerUnit. On false `error` is
// MeshFromImage's reason and `rig` is left as it was.
bool RigFromImage(const std::string& path, const Image& picture,
                  const MeshFromImageOptions& options, Rig& rig, std::string& error);

// RigFromImage of the PNG file at `path`. On false `error` is "PATH: reason",
// the program's form for a bad file.
bool RigFromImageFile(const std::string& path, const MeshFromImageOptions& options, Rig& rig,
                      std::string& error);

}  // namespace skm
