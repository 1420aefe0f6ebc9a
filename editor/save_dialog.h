// The "/SAVE" dialog: the name asked for, another writer's work overwritten
// only when the user says so, and a failed save told while the run goes on.
#pragma once

struct Editor;

void SaveDialog(Editor& ed);
