// Called once by ReleaseGlobals when it starts releasing. Each program links one definition:
// the product's does nothing, the update tests' build of the trainer logs each run, so that a
// test sees that the exit routine ran however the trainer ended.
#pragma once

void NoteGlobalsReleased();
