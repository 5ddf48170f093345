#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "skm/import/DragonBones.h"
#include "skm/rig/Rig.h"
#include "viewer/draw/IDraw.h"
#include "viewer/weights/WeightBrush.h"

namespace skm {

// The editor in the window (--edit FILE): the rig being edited, the file it
// is saved to, its two modes and the questions it asks before the run ends.
// Without --edit none of it runs and the viewer is as it always was.

enum class EditMode { Setup, Animate };

// Opens `file` for editing: a rig file, a DragonBones export (imported; it is
// then saved under a name of the user's, never over the export), or a name
// with no file behind it yet, which starts a rig of one root bone, written on
// the first save. False, with the loader's one line in `error`, when the file
// is there but cannot be read. The rig opened is the program's (UseRig).
bool OpenEditor(const std::string& file, const DragonBonesOptions& options, std::string& error);

// Whether the run edits a rig; and a new one, of no file yet.
bool Editing();
bool EditorNewRig();
EditMode EditorMode();
void SetEditorMode(EditMode mode);

// The file saved to ("" while an import has no name of its own yet), and
// whether the rig has changes it does not hold.
const std::string& EditedFile();
bool EditorUnsaved();

// Writes the rig to its file (atomically); false, with why in the panel's
// message line, when it cannot, and nothing is lost. `as` names a new file
// (an import's first save); empty keeps the file.
bool SaveEdits(const std::string& as = "");

// The engine's update, while editing: the editor's keys and, in Setup mode,
// the mouse. True when the mouse is the editor's this frame (the viewer's
// posing then leaves it alone).
bool EditorUpdate();

// Whether the run may end now (Escape or the window closed): at once
// without unsaved changes; else the panel asks first, and it may not yet.
bool EditorLetsEnd();
// Whether the user has chosen to end (saved, or discarded the changes).
bool EditorEnds();

// The panel's text field has the keyboard: keys are typed, not acted on.
bool EditorTyping();

// The editor's part of the panel, at its top.
void DrawEditorPanel();

// The last message the editor has for the user (an error, a save), or "".
const std::string& EditorMessage();

// Where the onion skin is on (Animate mode, the panel's toggle): the clip's
// poses a few frames before and after the playhead, faint, behind the scene.
void RenderOnionSkin(IDraw& draw);
void SetOnionSkin(bool shown);

// The scene made anew from the rig edited: after every change to it.
void EditorRigChanged();

// The panel's "Save edits as script": the edits the history holds done, as
// an edit script beside the rig file (walker.json: walker.edits.jsonl),
// written atomically. False, with why in the panel's message, where it
// cannot be (the history dropped its oldest steps, the folder unwritable).
bool SaveEditScript();
// Where SaveEditScript writes.
std::string EditScriptPath();

// The panel's "Export glTF": the rig as .glb beside the rig file
// (walker.json: walker.glb), never over the rig or a file it was read
// from. The result or the error in the panel's message.
bool ExportEditedGltf();
std::string EditedGltfPath();

// Animate mode's part channels, keyed at the playhead of the clip in hand:
// a part's tint, the image it shows (-1: none), and the draw order with
// `part` moved `by` places from where the clip draws it there. False, with
// why in the message, where nothing was keyed.
bool KeyPartTintHere(int part, std::uint32_t argb);
bool KeyPartImageHere(int part, int image);
bool KeyDrawOrderHere(int part, int by);

// Setup mode's vertex selection: the part whose vertices are selected (-1
// for none) and their places in it. Alt-drag on empty space box-selects
// them; a drag from one of them moves them all at rest, one step.
int EditorVertexPart();
const std::vector<std::uint32_t>& EditorSelectedVertices();

// The part chosen in the panel's Parts list (or by a box of its vertices),
// or -1, and what rigs it: its quad or mesh replaced by the mesh of its
// picture's outline, and weights made from the bones (bone heat). False,
// with why in the message, where nothing changed.
void ChooseEditorPart(int part);
int EditorPart();
bool MeshEditorPartFromImage();
bool AutoWeightEditorPart();
// The weight brush: while on, a drag in Setup mode paints the selected
// bone's weights on the part chosen (one step a stroke), the vertices shown
// in their weights' colours.
void SetWeightBrush(bool on, BrushMode mode, float radius, float strength);

// The history's byte bound (256 MiB unless set): the oldest steps are
// dropped past it.
void SetEditorHistoryBound(std::size_t bytes);

// The editor's marks over the scene: the selected vertices and the box
// being dragged.
void RenderEditorOverlay(IDraw& draw);

}  // namespace skm
