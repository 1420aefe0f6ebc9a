#include "editor/prompt_area.h"

#include "editor/dialog_steps.h"

void ClearPromptArea(Console& con) {
    for (int row = 20; row <= 24; ++row) {
        MoveTo(con, 1, row);
        ClearToLineEnd(con);
    }
}

bool AskYesNo(Editor& ed, int row, std::string_view question, AskVariant variant) {
    Console& con = ed.Con;
    // Start-up comes before the command loop, which alone tests its steps.
    bool tested = variant != AskVariant::StartUp;
    for (;;) {
        if (variant == AskVariant::Quit) ClearPromptArea(con);
        // A typed line that ran onto this row would read as part of the question.
        MoveTo(con, 1, row);
        ClearToLineEnd(con);
        if (tested)
            Say(ed, question);
        else
            WriteText(con, question);
        SetBright(con);
        int key = AwaitKey(ed);
        if (variant == AskVariant::ConfirmAndClear) {
            MoveTo(con, 1, row);
            ClearToLineEnd(con);
        }
        SetDim(con);
        if (key == 'y' || key == 'Y') return true;
        if (key == 'n' || key == 'N' || key == KeyNone) return false;
    }
}

void ShowMessage(Editor& ed, std::string_view message) {
    ClearPromptArea(ed.Con);
    MoveTo(ed.Con, 1, 20);
    SayNamed(ed, message);
    MoveTo(ed.Con, 1, 24);
    Say(ed, PressAnyKey);
    // The key is dropped, and both texts stay on screen afterwards.
    AwaitKey(ed);
}
