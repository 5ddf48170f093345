#pragma once

#include <string>

#include "skm/rig/JsonFields.h"
#include "skm/rig/Rig.h"

namespace skm {

// A rig file's "ik": its constraints, read and checked value by value, and
// written back. Internal to the rig/ folder.
namespace rigjson {

inline constexpr std::size_t kMaxConstraints = 1'000;

// Reads `ik` into `rig.ik`; the bones must have been read. Throws a Fault
// that names the value.
void ReadConstraints(const json& ik, const Where& at, Rig& rig);

// The rig's constraints as the text of an "ik" array, a constraint a line.
std::string ConstraintsToJson(const Rig& rig);

}  // namespace rigjson

}  // namespace skm
