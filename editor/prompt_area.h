// The prompt area, rows 20 to 24, and the yes/no question every
// confirmation uses.
#pragma once

#include <string_view>

#include "editor/editor.h"

enum class AskVariant { StartUp, Quit, Confirm, ConfirmAndClear };

void ClearPromptArea(Console& con);
// Asks until the key is y, Y, n or N; true for yes. When no key can come
// the answer is no.
bool AskYesNo(Editor& ed, int row, std::string_view question, AskVariant variant);
// A message on row 20 and "Press any key to continue:" on row 24. A file
// name in the message shows as typed.
void ShowMessage(Editor& ed, std::string_view message);

inline constexpr std::string_view PressAnyKey = "Press any key to continue:";
