// The update behind the Other window: the two stages of the update documents, the download
// of the new program under a staged name in the program's own folder, its check, its move to
// its own name and its start. The window keeps the display and the questions and calls these.
//
// The check and the start of the download run on the GUI thread, which dispatches its
// messages while a document is fetched; the end of the download runs on the download's
// worker thread, from the progress routine. The worker reads only the pending update kept
// here, never UpdateFields.
#pragma once

#include "http/http_class.h"
#include "text/text.h"

// Version stage: fetches the link page and the version text into UpdateFields, within
// kUpdateStageLimitMs, and checks what they announce before anything is asked.
enum class UpdateCheck {
  kFailed,       // no latest version came (no host, no field)
  kUpToDate,     // the latest version is not later than the program's own
  kNotGenuine,   // later, but its release record is incomplete or its signature wrong
  kNotWritable,  // a genuine later release, but the program's folder takes no new file
  kNewer,        // a genuine later release that can be downloaded beside the program
};
// The program's own version is CurrentVersion. A kNewer check keeps the release it found for
// StartUpdateDownload.
UpdateCheck CheckForUpdate();

enum class UpdateStart {
  kStarted,        // the worker runs and reports to the progress routine
  kInvalidFields,  // the file name field is no plain name or the address no web address
  kNotStarted,     // a download of ours still runs, or `download` could not start
};

// After the user's Yes: the download stage into UpdateFields, then the download of the release
// that the last check found genuine to its staged name, resumed where an earlier run left
// off. The download is refused past the signed length. Partial and staged files of other
// releases are removed first.
UpdateStart StartUpdateDownload(ProgressRoutine progress);

// From the progress routine, on the worker thread.
// The failure report (total 0): the download has ended; a later check may start another.
void EndFailedUpdateDownload();

enum class UpdateInstall {
  kStarted,      // checked, in place under its name, and its process created
  kRefused,      // not the signed length and SHA-256 (or not openable): deleted
  kNotReplaced,  // the file of that name could not be set aside or replaced: nothing changed,
                 // or the old file could not get its name back (both files then stay)
  kStartFailed,  // no process could be created: the release is deleted, the folder as before
  kEnding,       // the program is ending: nothing was done, the staged file stays
};
// The complete staged file: checks it, gives it its name and starts it, holding it open
// from the check until its process exists. Either way the download has ended. The end of
// the program waits for it (BeginWorkBeforeEnd).
UpdateInstall InstallUpdate();

// At start-up: removes the file that an update set aside under this program's name. While
// the program it was still runs (the update that started this one has not ended yet), a
// thread tries again for a while.
void RemoveSetAsideProgram();
