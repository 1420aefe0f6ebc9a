// A program run in a pseudo-terminal at 80 x 25, its screen kept with
// libvterm: started, sent keys, waited on until it shows what is expected
// and waits for more, and ended with its usage collected.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>

#include "bench/screen_cost.h"
#include "bench/session.h"

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t Pid = -1;
    int Master = -1;
    int SlaveProbe = -1;  // the slave, held only to ask how much input waits
    int SyscallFd = -1;
    int IoFd = -1;
    long long Sent = 0;  // what IoFd's count of bytes read reaches once every key sent is taken
    VTerm* Vt = nullptr;
    VTermScreen* Screen = nullptr;
    VTermState* State = nullptr;
    long Bytes = 0;
    std::string* Capture = nullptr;  // --trace: what the child wrote
    Clock::time_point Forked;
    Clock::time_point Settled;  // when the last key group was seen taken
    double StartUpSeconds = -1;
    bool Exited = false;
    int Status = 0;
    rusage Usage{};
};

// The calling process on one CPU; false where it may not run there.
bool PinTo(int cpu);
// Every child launched from now on runs on this CPU alone.
void PinChildrenTo(int cpu);
// Every key group is sent this long after its child was last seen waiting,
// so that both programs sit idle alike between keys: what a program's CPU
// time is charged for waking after a wait grows with the wait.
void SetKeyGap(std::chrono::microseconds gap);

// traceable: strace, no ancestor of the child, may attach to it later.
// term: the TERM it runs under.
Child Launch(const std::string& program, const std::string& folder, bool traceable = false,
             const char* term = "xterm-256color");

Snapshot Snap(const Child& c);

// Waits until the screen shows what the answer leads to and the child waits
// for the next key. Polls briefly only while the child is still busy.
void Settle(Child& c, const Expect& e, const std::string& who);

void Send(Child& c, const std::string& keys);

// Ends the session: lets a child that is ending finish its output, then
// ends input, which ends the floor, and collects the child's usage.
void Reap(Child& c);

void Forget(Child& c);

// The screen on standard error, for a session that went wrong.
void ShowScreen(const Child& c);

// The memory a process holds alone: a shared library's pages are shared by
// every program that uses it, so they are not this program's cost.
long OwnMemoryKiB(pid_t pid);
