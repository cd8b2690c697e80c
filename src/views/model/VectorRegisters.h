#pragma once

namespace parlendo {

// Clears the upper halves of the vector registers where the processor has them. Qt's fills and
// blends use the wide registers and leave their upper halves in use; until they are cleared,
// every instruction of the plain (SSE) kind waits on them, which made the waveform's pixel loops
// three to four times slower after any fill of Qt's. Cheap: one instruction.
void clearUpperVectorHalves();

}  // namespace parlendo
