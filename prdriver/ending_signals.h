// How build meets a signal or a limit while it saves.
#pragma once

// From here on a signal that would end the program removes the temp file
// of a save in progress first, then ends it as it would have; a file-size
// limit fails the write instead of ending the program unannounced.
void RemoveSaveTempOnEndingSignals();
