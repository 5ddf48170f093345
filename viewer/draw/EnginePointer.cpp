#include "viewer/draw/EnginePointer.h"

HGE* g_hge = nullptr;
