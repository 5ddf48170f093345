#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "skm/rig/RigFile.h"
#include "viewer/edit/EditScript.h"

// Any bytes as an edit script: read, or refused in one line. What is read is
// written and read back as the same script, and applied to the built-in rig
// as far as it goes, then undone, giving that rig back exactly. Images are
// left out: adding one reads a file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skm;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Operation> ops;
    std::string error;
    if (!ReadEditScript(text, "fuzz.jsonl", ops, error)) {
        if (error.empty() || error.find('\n') != std::string::npos || !ops.empty()) std::abort();
        return 0;
    }
    const std::string written = EditScriptText(ops);
    std::vector<Operation> again;
    if (!ReadEditScript(written, "written.jsonl", again, error)) std::abort();
    if (again.size() != ops.size() || EditScriptText(again) != written) std::abort();

    Rig rig = BuiltInRig();
    const std::string opened = RigToJson(rig);
    std::vector<Operation*> applied;
    for (Operation& op : ops) {
        if (std::holds_alternative<AddImagePart>(op)) continue;
        std::string why;
        if (ApplyOperation(op, rig, why)) {
            applied.push_back(&op);
        } else if (why.empty() || why.find('\n') != std::string::npos) {
            std::abort();
        }
    }
    for (auto it = applied.rbegin(); it != applied.rend(); ++it) RevertOperation(**it, rig);
    if (RigToJson(rig) != opened) std::abort();
    return 0;
}
