#pragma once

// Counts close() calls, anywhere in the test program (libraries included),
// that fail because the descriptor was not open. Such a call is a descriptor
// closed twice; in a program with threads the second close can hit a file
// another thread opened under the same number meanwhile. Linking this into a
// test program puts it in front of every close() call, and makes the program
// fail at its end when there was any.
namespace close_watch {

int closes_of_closed_descriptors();

} // namespace close_watch
