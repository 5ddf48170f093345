/*
 * Creates the engine, gives it the frame and render callbacks and runs its loop around the two
 * program-wide objects. Its settings go in before System_Initiate, and the skeleton is built only
 * once that has succeeded.
 */
#include "app/Application.h"

#include "app/FrameCallbacks.h"
#include "draw/EnginePointer.h"
#include "engine/HGE.h"
#include "engine/Platform.h"

// Both in this file, so that the skeleton is constructed first and destroyed
// last.
CSkeletonEdit g_skeleton;
CSkinnedMesh g_mesh(g_skeleton);

int RunApp() {
    g_hge = hgeCreate(HGE_VERSION);
    if (g_hge == nullptr) {
        ShowErrorMessage("The engine does not offer version 1.80.", "Error");
        return EXIT_STATUS_NO_ENGINE;
    }

    g_hge->System_SetState(HGE_FRAMEFUNC, FrameFunc);
    g_hge->System_SetState(HGE_RENDERFUNC, RenderFunc);
    g_hge->System_SetState(HGE_TITLE, "Vexmor2D Skinned Mesh");
    g_hge->System_SetState(HGE_WINDOWED, true);
    g_hge->System_SetState(HGE_USESOUND, false);
    g_hge->System_SetState(HGE_HIDEMOUSE, false);
    g_hge->System_SetState(HGE_SHOWSPLASH, false);

    int status = EXIT_STATUS_OK;
    if (g_hge->System_Initiate()) {
        g_skeleton.Init();
        // The loop runs inside this call, so the bones have to exist before it.
        g_hge->System_Start();
    } else {
        ShowErrorMessage(g_hge->System_GetErrorMessage(), "Error");
        status = EXIT_STATUS_NO_ENGINE;
    }

    // A failed initiation comes through here too, after its error text has been read from the
    // engine.
    g_hge->System_Shutdown();
    g_hge->Release();
    g_hge = nullptr;
    return status;
}
