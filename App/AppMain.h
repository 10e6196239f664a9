#pragma once
// Process entry of the client.

// Runs the client with the process's arguments; returns the exit code.
int ClientMain(int argc, char** argv);
