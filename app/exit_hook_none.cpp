// The product reports nothing when its exit routine runs and never holds an install; test
// builds link hooks that do.
#include "globals/exit_hook.h"

void NoteGlobalsReleased() {}

void NoteInstallMidway() {}
