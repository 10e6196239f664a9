#pragma once
// Process entry of the client.

// Raises the timer period, runs the start-up, waits for the process quit
// event and runs the exit steps; returns the exit code.
int ClientProcessMain(int argc, char** argv);

// A run that stops on an error ends with a non-zero code; the first code set
// is kept. `exit` and a normal close leave it 0.
void ClientSetExitCode(int code);
int ClientExitCode();
