#include "viewer/draw/EnginePointer.h"

namespace skm {

HGE* g_hge = nullptr;

}  // namespace skm
