// The session script, and the floor's echo of it.
#include "bench/session.h"

#include <utility>

namespace {

constexpr const char* CommandPrompt = "Please enter code to change (Normal Character or <###> form):";

// Script rows count from 1 and Expect's from 0, so At("End:", 22) looks for the text on row 21.
// The cursor fields stay at -1, which places the cursor right after the text.
Expect At(std::string text, int row) { return {std::move(text), row - 1}; }

}  // namespace

const char* KindName(Kind k) {
    switch (k) {
        case Kind::StartUp: return "start-up answers";
        case Kind::Command: return "command lines";
        case Kind::Sequence: return "sequence lines";
        case Kind::YesNo: return "y at a question";
        case Kind::AnyKey: return "key after a message";
        case Kind::Display: return "/DISP starting points";
        case Kind::Line: return "<DESC>, save lines";
        case Kind::Quit: return "quit";
    }
    return "?";
}

// Pairs each answer with the question that follows it, so the entries must stay in the order of
// the dialogue: changing one step also changes what the answer before it has to expect.
std::vector<Answer> MakeSession(int cycles, const std::string& driverFile) {
    std::vector<Answer> s;
    s.push_back({"y", At("Please enter the name of the driver file:", 3), Kind::StartUp});
    // A new file: the load fails and says so; a key passes the message.
    s.push_back({driverFile + "\r", {"Press any key to continue:"}, Kind::StartUp});
    s.push_back({" ", At(CommandPrompt, 23), Kind::StartUp});

    static const char* const codes[] = {"A", "B", "<27>", "z", "<200>", "C", "7", "<1>", "m", "<255>", "Q", "<128>"};
    static const char* const starts[] = {"<0>", "B", "<100>", "a", "<27>"};
    static const char* const refused[] = {"AB", "<999>", ""};
    int entry = 0;
    for (int n = 0; n < cycles; ++n) {
        // In every ten cycles, slots 2, 4, 6 and 9 take the special commands and the other six
        // change a code.
        int slot = n % 10;
        std::string num = std::to_string(n);
        if (slot == 2) {
            // The refused entry changes once per ten cycles: n = 2 sends "AB", 12 "<999>", 22 a
            // bare Enter, 32 "AB" again. The rows here count from 0, and the cursor is expected at
            // the start of the row below the message.
            s.push_back({std::string(refused[(n / 10) % 3]) + "\r", {"Press any key to continue:", 23, 24, 0},
                         Kind::Command});
            s.push_back({" ", At(CommandPrompt, 23), Kind::AnyKey});
        } else if (slot == 4) {
            s.push_back({"/DISP\r", At("Please enter starting point for display:", 24), Kind::Command});
            s.push_back({std::string(starts[(n / 10) % 5]) + "\r", At(CommandPrompt, 23), Kind::Display});
        } else if (slot == 6) {
            s.push_back({"<DESC>\r", At("New:", 22), Kind::Command});
            s.push_back({"Bench printer, pass " + num + "\r", At("Is this acceptable (Y/N)?", 23), Kind::Line});
            s.push_back({"y", At(CommandPrompt, 23), Kind::YesNo});
        } else if (slot == 9) {
            s.push_back({"/SAVE\r", At("Please enter filename (or just RETURN for " + driverFile + "):", 24),
                         Kind::Command});
            s.push_back({"\r", At(CommandPrompt, 23), Kind::Line});
        } else {
            // entry advances in this branch alone, so no code is skipped: n = 0, 1, 3, 5 take A,
            // B, <27>, z.
            const char* code = codes[entry++ % 12];
            s.push_back({std::string(code) + "\r", At("Begin:", 22), Kind::Command});
            // The numbers vary with n, so successive sequences differ: n = 15 sends
            // <27>(s15H<27>&l1O.
            s.push_back({"<27>(s" + std::to_string(n % 97) + "H<27>&l" + std::to_string(n % 7) + "O\r",
                         At("Is that acceptable (Y/N)?", 23), Kind::Sequence});
            s.push_back({"y", At("End:", 22), Kind::YesNo});
            s.push_back({"<27>(s0H<13><10>" + std::to_string(n % 13) + "\r", At("Is this acceptable (Y/N)?", 23),
                         Kind::Sequence});
            s.push_back({"y", At(CommandPrompt, 23), Kind::YesNo});
        }
    }
    s.push_back({"/QUIT\r", At("Are you sure you wish to quit (Y/N)?", 24), Kind::Quit});
    s.push_back({"y", {}, Kind::Quit});
    return s;
}

// Enter leaves the old characters standing: "abc", Enter, "x" gives "xbc" with Column 1. Keys past
// the last column are dropped, which keeps the index inside Line.
void FloorEcho::Take(const std::string& keys) {
    for (char k : keys) {
        if (k == '\r') {
            Column = 0;
        } else if (Column < Columns) {
            Line[static_cast<std::size_t>(Column++)] = k;
        }
    }
}

Expect FloorEcho::Now() const {
    std::string text = Line;
    // On a blank line the search returns npos, and adding 1 wraps to 0, so the text becomes empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return {text, 2, 2, Column};
}

Expect FirstScreen(bool isFloor) {
    return isFloor ? FloorEcho{}.Now() : At("Do you wish to use an existing driver(Y/N)?", 3);
}
