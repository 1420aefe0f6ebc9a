// The scripted session both programs go through: prconfig's answers, each
// with the screen it leads to, and the floor's echo, whose screen follows
// from the keys alone.
#pragma once

#include <string>
#include <vector>

#include "bench/screen_cost.h"

// What the screen shows once the program has taken an answer: a row that
// starts with Text (row -1: any row) and the cursor right after it, or at
// CursorRow/CursorColumn when those are set.
struct Expect {
    std::string Text;
    int Row = -1;  // from 0
    int CursorRow = -1;
    int CursorColumn = -1;
    bool Any = false;  // any screen will do: a typed key in the middle of an answer
};

enum class Kind { StartUp, Command, Sequence, YesNo, AnyKey, Display, Line, Quit };

const char* KindName(Kind k);

struct Answer {
    std::string Keys;
    Expect Prompt;  // for prconfig
    Kind What;
};

// cycles command cycles between the start-up answers and the quit, saving
// to driverFile.
std::vector<Answer> MakeSession(int cycles, const std::string& driverFile);

// The floor echoes each key: a character where the cursor is, Enter back
// to the first column. Its screen after an answer is known from the keys.
struct FloorEcho {
    std::string Line = std::string(Columns, ' ');
    int Column = 0;
    void Take(const std::string& keys);
    Expect Now() const;
};

// What either program shows once started, before any key.
Expect FirstScreen(bool isFloor);
