// Inside the Linux bodies only: one window's Dear ImGui, and the menu bar the dialogs draw over and
// the warning box is owned by.
#pragma once
#include <SDL.h>
#include <imgui.h>

#include "mpmenu.h"

// One window's ImGui: its context and the two backends.
struct Ui {
  SDL_Window* win;
  SDL_Renderer* ren;
  ImGuiContext* ctx;
};

bool mpui_open(Ui* ui, SDL_Window* win, SDL_Renderer* ren);
void mpui_close(Ui* ui);
// A new frame; activate: the highlighted item is activated in it, as Space does.
void mpui_begin(Ui* ui, bool activate);
void mpui_end(Ui* ui);

// The menu bar of the game window; mp_attach hands it out as the window's handle.
struct Bar {
  Ui ui;
  mp_menu model;
  bool shown;
  int openRequest;  // the bar item an access key asks to open, or -1
  int open;         // the bar item whose menu is open, or -1
  bool closeRequest;
  bool activate;    // Return in an open menu: activate the highlighted item in the next frame
  float height;     // of the bar, in window coordinates
  bool held[SDL_NUM_SCANCODES];  // keys the menu took that are still down
  SDL_Texture* picture;  // the game's picture, shown dimmed behind a dialog
  SDL_Rect src, dst;
};

