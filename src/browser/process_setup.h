#pragma once
// What the program does to its own process before anything else runs.

namespace tavimor::browser {

// Call first thing in main(), before GTK or the engine start threads (the environment is not safe
// to change once other threads may read it):
// - sets the file-creation mask so that whatever the program and the engine's helper processes
//   (which inherit the mask) write is readable and writable by the user alone: cookies, local
//   storage, IndexedDB, the cache;
// - turns core files off for the program and every process it starts, so that a crash leaves no
//   copy of the pages it held on disk;
// - removes the engine's debugging switches from the environment (an inspector served to every
//   local user, a web process without its sandbox), which the engine would otherwise obey;
// - without a GPU, sets the engine's switches that keep its UI side from opening GL
//   (keepEngineFromGlWithoutGpu() below).
// The program reads no environment of its own.
void prepareProcess();

// The part of prepareProcess() that chooses how the engine draws (without a GPU, no GL in the
// program's own process), on its own for the window tests, which show the engine as the program
// runs it. The same rule: before other threads run.
void keepEngineFromGlWithoutGpu();

}  // namespace tavimor::browser
