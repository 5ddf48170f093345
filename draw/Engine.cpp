#include "Engine.h"

// Null until assigned; engine calls go through it only after that.
HGE* g_hge = nullptr;
