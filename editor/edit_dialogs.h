// The dialogs that change the record. Each shows the current value, reads
// a new one, and stores it only when the user confirms.
#pragma once

struct Editor;

void InitDialog(Editor& ed);
void FiniDialog(Editor& ed);
void DescriptionDialog(Editor& ed);
void CodeEntryDialog(Editor& ed);
