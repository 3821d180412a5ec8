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
//   local user, a web process without its sandbox), which the engine would otherwise obey.
// The program reads no environment of its own; this only takes away.
void prepareProcess();

}  // namespace tavimor::browser
