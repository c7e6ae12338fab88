// The Win32 side of the update: fetching a document over WinINet, checking a release with CNG
// (bcrypt.dll), and putting a checked release in place and starting it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "text/text.h"
#include "text/win/win.h"
#include "text/win/worker.h"
#include "update/update.h"

// Every stage of the update ends within this time, whatever the host does.
constexpr std::uint32_t kUpdateStageLimitMs = 20000;
// The install's steps towards the start (check, set aside, rename, start) share this time;
// undoing a step that failed may add a few seconds (HeldRelease).
constexpr std::uint32_t kInstallLimitMs = 15000;
// A document longer than this is refused: the update host's documents are a few lines.
constexpr std::size_t kLargestDocumentBytes = 1024 * 1024;

// The body of a GET of address, up to its first zero byte; "" when the address is empty or
// cannot be split, connecting, opening or sending fails, the body is longer than
// kLargestDocumentBytes or has not come whole before the deadline. The status is not looked
// at. A read that fails keeps what came before it.
//
// The request runs on a thread of its own; the calling thread dispatches its window messages
// while it waits, so that its windows paint and its timers tick. A fetch given up at the
// deadline ends on its thread by itself (WinINet's time-outs are set to the time that was
// left) and its result is dropped. The Internet handle is opened by the first fetch and
// kept for the process's lifetime.
Text FetchTextBefore(const Text& address, const Deadline& deadline);
// The same with a deadline of its own, kUpdateStageLimitMs from now.
Text FetchText(const Text& address);

// True when claim.signatureHex is a valid ECDSA P-256 signature, under publicKeyHex (X then
// Y, 128 hex digits), of the SHA-256 of the claim's release record. False for a missing or
// malformed key or signature, a claim that no record can hold, or a wrong signature. Needs
// no file: the version stage checks the claim before anything is downloaded.
bool VerifyReleaseRecord(const ReleaseClaim& claim, const Text& publicKeyHex);
// True when the file read through `file` (from its start) has the claim's length and SHA-256.
bool FileMatchesRelease(HANDLE file, const ReleaseClaim& claim);
// Both: the claim is signed and the file is the one it describes.
bool VerifyRelease(HANDLE file, const ReleaseClaim& claim, const Text& publicKeyHex);

// A downloaded release, held open from its check until its process exists: with read and
// delete access for this program and read sharing only, so that nobody else writes,
// renames or deletes it meanwhile. What is checked through File() is what gets the final
// name and what is started. Paths are UTF-16 throughout: the program's folder may hold
// characters outside GBK.
//
// Every step is retried for a few seconds while another program holds the file for a
// moment (RetryWhileFileBusy), as on-access antivirus scanners do with a new program. The
// steps towards the start (open, set aside, rename, start) share one deadline: past it each
// is tried once more and no longer. The steps that undo (the old file's name given back, the
// release moved out of its way) always have their few seconds, so that the program is never
// left without its name.
class HeldRelease {
 public:
  explicit HeldRelease(const std::wstring& path, const Deadline& deadline = Deadline::Never());
  explicit HeldRelease(const Text& path) : HeldRelease(WideFromText(path)) {}
  bool IsOpen() const { return static_cast<bool>(file_); }
  HANDLE File() const { return file_.Get(); }
  const std::wstring& Path() const { return path_; }

  // Gives the file the name target. An existing file of that name is first renamed to
  // the set-aside name (target + kSetAsideSuffix), replacing an earlier one whatever its
  // attributes: a running program's file can be renamed, not replaced. False when either
  // rename fails; the target then has its own file back, or, when even that fails
  // (Restored() false), both files stay as they are. Between the two renames the install
  // is midway (NoteInstallMidway).
  bool MoveTo(const std::wstring& target);
  bool MoveTo(const Text& target) { return MoveTo(WideFromText(target)); }
  // Starts the file as a program, named as the application (so an unquoted path with spaces
  // cannot resolve to another program), and then lets it go. False when no process was
  // created; the file stays held then.
  bool Start();
  // Deletes the file and, after a MoveTo, gives the set-aside file its name back. The file is
  // first renamed back to a name of its own, so that its deletion never waits for other
  // programs that hold it open: the target's name is free at once. True when the target
  // (if any) has its old file back.
  bool Discard();
  // False when a failed MoveTo or a Discard could not give the target its old file back.
  bool Restored() const { return restored_; }

 private:
  bool GiveBackSetAside();
  // The time of a step towards the start: what is left of the deadline, at most
  // kFileBusyRetryMs.
  DWORD StepLimitMs() const;

  Deadline deadline_;
  UniqueHandle file_;
  std::wstring staged_;    // the name it was opened under
  std::wstring path_;      // its name now
  std::wstring target_;    // after a MoveTo
  std::wstring setAside_;  // after a MoveTo that set a file aside
  bool restored_ = true;
};
