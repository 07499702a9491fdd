// SPDX-License-Identifier: MIT
// The claim that makes one Huesnap the session's: a lock file beside the
// command address, held for as long as the process lives.
#pragma once

#include "commandaddress.h"

#include <memory>

class QLockFile;

// One Huesnap per session.
enum class SessionClaim {
    Claimed, // this process is the session's Huesnap from now on
    HandedOver, // another one runs, and it brought its window to the front
    NoAnswer, // another one holds the session but gave no answer in time
    NoCommands, // this session takes no commands, so no claim can be made
};
// Claims the session for this process until it ends. When another Huesnap
// holds it, asks that one to bring its window to the front instead, waiting
// a moment for one that is still starting.
SessionClaim claimSession();

// Whether claimSession() made this process the session's Huesnap.
bool processClaimedSession();

// The session's lock, nothing when another process holds it.
std::unique_ptr<QLockFile> lockSession(const CommandAddress &address);

// What each system adds (sessionclaim_unix.cpp, sessionclaim_win.cpp):
// Removes the lock file at path when no process holds it any more although
// its process id says otherwise; true when it was removed.
bool removeLockWithoutHolder(const QString &path);
// Lets the running Huesnap bring its window to the front at this process's
// request.
void lendForegroundRight();
