// The update behind the Other window: the two stages of the update documents, the download
// of the new program under a staged name in the program's own folder, its check, its move to
// its own name, its start and the end of the trainer. The window keeps the display and the
// questions and calls these.
//
// The check and the start of the download run on the GUI thread, which dispatches its
// messages while a document is fetched; the end of the download runs on the download's
// worker thread, from the download's reports. The worker reads only the pending update kept
// here, never UpdateFields.
#pragma once

#include "http/http_class.h"
#include "text/text.h"

// Version stage: fetches the link page and the version text into UpdateFields, within
// kUpdateStageLimitMs, and checks what they announce before anything is asked.
enum class UpdateCheck {
  kFailed,       // no latest version came (no host, no field)
  kUpToDate,     // the latest version is not later than ownVersion
  kNotGenuine,   // later, but its release record is incomplete or its signature wrong
  kNotWritable,  // a genuine later release, but the program's folder takes no new file
  kNewer,        // a genuine later release that can be downloaded beside the program
};
// ownVersion is the program's own version text ("V1.2"). A kNewer check keeps the release it
// found for StartUpdateDownload.
UpdateCheck CheckForUpdate(const Text& ownVersion);

enum class UpdateStart {
  kStarted,        // the worker runs and reports to the display
  kInvalidFields,  // the file name field is no plain name or the address no web address
  kNotStarted,     // an update of ours still downloads or installs, or the download could not
                   // start
};

enum class UpdateInstall {
  kStarted,      // checked, in place under its name, and its process created: the trainer ends
  kRefused,      // not the signed length and SHA-256 (or not openable): deleted
  kNotReplaced,  // the file of that name could not be set aside or replaced: nothing changed,
                 // or the old file could not get its name back (both files then stay)
  kStartFailed,  // no process could be created: the release is deleted, the folder as before
  kEnding,       // the program is ending: nothing was done, the staged file stays
};

// How the window shows the update, both on the download's worker thread: every report of
// the download but the completion (a failure report has total 0), and the outcome of the
// install that the completion starts. After kStarted the end of the trainer is asked of the
// GUI thread (RequestEndApplication), once the window has shown it.
struct UpdateDisplay {
  ProgressRoutine progress = nullptr;
  void (*installed)(UpdateInstall outcome) = nullptr;
};

// After the user's Yes: the download stage into UpdateFields, then the download of the release
// that the last check found genuine to its staged name, resumed where an earlier run left
// off. The download is refused past the signed length. Partial and staged files of other
// releases are removed first. One update at a time: from its start until its download has
// failed or its install has ended, another start fetches nothing and is kNotStarted.
//
// The complete staged file is installed on the worker: checked, given its name and started,
// held open from the check until its process exists, within kInstallLimitMs for its steps
// towards the start. The end of the program waits for an install that has begun
// (BeginWorkBeforeEnd); one that has not begun when the end starts does not begin.
UpdateStart StartUpdateDownload(const UpdateDisplay& display);

// At start-up: removes the file that an update set aside under this program's name. While
// the program it was still runs (the update that started this one has not ended yet), a
// thread tries again for a while.
void RemoveSetAsideProgram();
