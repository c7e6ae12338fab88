// The update behind the Other window: the two stages of the update documents, the download
// of the new program into the program's own folder, its signature check and its start. The
// window keeps the display and the questions and calls these.
//
// The check and the start of the download run on the GUI thread; the end of the download
// runs on the download's worker thread, from the progress routine. The worker reads only
// the pending update kept here, never UpdateFields.
#pragma once

#include "http/http_class.h"
#include "text/text.h"

// Version stage: fetches the link page and the version text into UpdateFields. The latest
// version, "" when none was found.
Text CheckLatestVersion();

enum class UpdateStart {
  kStarted,        // the worker runs and reports to the progress routine
  kInvalidFields,  // the file name field is no plain name or the address no web address
  kNotStarted,     // a download of ours still runs, or `download` could not start
};

// After the user's Yes: the download stage into UpdateFields, then the download of the new
// program to the one target path, resumed where an earlier run left off.
UpdateStart StartUpdateDownload(ProgressRoutine progress);

// From the progress routine, on the worker thread.
// The failure report (total 0): the download has ended; a later check may start another.
void EndFailedUpdateDownload();
// The complete file: true when its signature holds. A file that fails it is deleted. Either
// way the download has ended.
bool VerifyUpdateDownload();
// Starts the verified file and asks the GUI thread to end the trainer with exit code 0.
void StartUpdatedProgram();
