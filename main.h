// The firmware's entry: start-up, then the endless run cycle.
#pragma once

// Never returns on the board; the simulated board returns the exit status of the simulator.
int lumora_main();
