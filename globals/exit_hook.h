// Where a test build looks into the program's end. Each program links one definition of
// both: the product's do nothing; the update tests' build of the trainer logs each run of
// the exit routine and can hold an install midway, so that a test sees that the exit routine
// ran however the trainer ended, and can end the trainer in the middle of an install.
#pragma once

// Called once by ReleaseGlobals when it starts releasing.
void NoteGlobalsReleased();

// Called by the install of an update between setting the old program aside and giving the
// new one its name: the moment an end of the program must never cut.
void NoteInstallMidway();
