#pragma once
// Process entry of the client.

// Raises the timer period, runs the start-up, waits for the process quit
// event and runs the exit steps; returns the exit code.
int ClientProcessMain(int argc, char** argv);
