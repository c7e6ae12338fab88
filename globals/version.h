// The program's version, defined once: the version resource (app/app.rc), the main window's
// caption and the Other window's CurrentVersion all take it from here, and tools/release.py
// publish refuses to announce a program as any other version. Plain defines, so that the
// resource compiler reads the file too.
#pragma once

#define PLINTH_VERSION_MAJOR 1
#define PLINTH_VERSION_MINOR 2
// "<major>.<minor>", as the resource's texts show it; the Other window shows it after a "V".
#define PLINTH_VERSION_TEXT "1.2"
