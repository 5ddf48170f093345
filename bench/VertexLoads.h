#pragma once

namespace skm {

// The loads skinning a vertex of `influences` influences needs, in the
// densest layout that keeps the weights as stored: a vertex's bind position
// (two floats) and influence count (a byte), each influence's bone (2 bytes)
// and weight (a float), and each bone's 2 x 3 matrix (six floats, world x
// inverseBind, once a bone). Each value is loaded where it is used:
//   general registers: the count, and each bone, which addresses its matrix;
//   vector registers: the bind position, each weight (broadcast from
//   memory), and each influence's matrix, in loads of at most
//   `widestLoad` bytes (24 bytes: two loads of 16, one of 32).
// With four influences and 16-byte loads: 1 + 4 general, 1 + 4 x (1 + 2)
// vector, 18 in all. Packing four bones or weights into one load would trade
// loads for as many extracts or shuffles, which this count leaves out.
struct VertexLoads {
    int general;
    int vector;
};
VertexLoads LoadsAVertex(int influences, int widestLoad);

// The widest load this build's code may issue: 16 bytes on baseline x86-64.
int WidestLoadOfThisBuild();

// The cycles those loads take at least: the vector loads through the ports
// that take them (`vectorPerCycle` a cycle), all of them through all the
// ports (`allPerCycle` a cycle), whichever is longer.
double LoadCycles(VertexLoads loads, int vectorPerCycle, int allPerCycle);

}  // namespace skm
