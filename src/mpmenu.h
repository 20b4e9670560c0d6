// The shell's contact with the desktop outside the game window: console and log-file set-up.
#pragma once

// Sends standard output and standard error to the parent process's console when standard output
// has no usable target.
void mp_console(void);
// Sends standard output to the file `path`, unbuffered, when standard output has no usable target.
void mp_logfile(const char* path);
