// What the Windows bodies of the multiplayer menu share: the system's boxes and controls given the
// program's UTF-8 texts, as UTF-16 through the files layer's conversion.
#pragma once
#include <cstddef>

#include "win32.h"

// MessageBoxW with a UTF-8 text and title; the button pressed.
int mp_box(HWND owner, const char* text, const char* title, UINT style);
// A dialog control's text set from UTF-8, and read as UTF-8 in n bytes (a longer text is cut
// where a character ends).
void mp_setItemText(HWND d, int id, const char* text);
void mp_itemText(HWND d, int id, char* out, size_t n);
// UTF-16 as UTF-8 in n bytes, cut where a character ends when it does not fit.
void mp_narrowCut(wchar_t* wide, char* out, size_t n);
