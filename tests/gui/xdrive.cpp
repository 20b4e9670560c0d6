// Drives a program's windows on an X display as a user would, for the tests of the menus and
// dialogs: waits for a window by its title, types keys into it through the XTEST extension, and
// writes what the screen shows of it to a PNG file. The same for the Linux program and for the
// Windows one under wine, whose windows are X windows too.
//
//   zrq-xdrive wait TITLE SECONDS       a viewable window whose title begins so exists (id printed);
//                                       "=TITLE" asks for the whole title
//   zrq-xdrive gone TITLE SECONDS       no viewable window has this title
//   zrq-xdrive keys TITLE KEY...        focus it and type: "alt+m", "Return", "Escape", "h" ...;
//                                       fails when the window does not hold the focus for a key
//   zrq-xdrive shot TITLE FILE          its part of the screen, with what lies over it, as PNG
// Exit code 0 on success, 1 on a timeout or failure (with a line that says which).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

static Display* dpy;

static std::string windowTitle(Window w) {
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    title.assign((const char*)data, count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

static bool viewable(Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// The first viewable window under `w` (itself included) with the title; 0 when there is none.
static Window findIn(Window w, const char* title) {
  bool exact = title[0] == '=';
  std::string t = windowTitle(w);
  if (viewable(w) && (exact ? t == title + 1 : t.rfind(title, 0) == 0)) return w;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = n; i-- > 0 && !found;) found = findIn(children[i], title);
  if (children) XFree(children);
  return found;
}

static Window find(const char* title) { return findIn(DefaultRootWindow(dpy), title); }

static double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static Window waitFor(const char* title, double seconds, bool present) {
  double end = now() + seconds;
  for (;;) {
    Window w = find(title);
    if ((w != 0) == present) return present ? w : 1;
    if (now() > end) return 0;
    usleep(50 * 1000);
  }
}

static void press(KeyCode code, bool down) {
  XTestFakeKeyEvent(dpy, code, down, CurrentTime);
  XFlush(dpy);
  usleep(30 * 1000);
}

// "alt+m": Alt held while m is pressed and released.
static bool typeKey(const std::string& spec) {
  std::vector<KeyCode> mods;
  std::string rest = spec;
  for (;;) {
    size_t plus = rest.find('+');
    if (plus == std::string::npos || plus == 0) break;
    std::string mod = rest.substr(0, plus);
    KeySym sym = mod == "alt" ? XK_Alt_L : mod == "ctrl" ? XK_Control_L : mod == "shift" ? XK_Shift_L : NoSymbol;
    if (sym == NoSymbol) {
      printf("xdrive: no modifier %s\n", mod.c_str());
      return false;
    }
    mods.push_back(XKeysymToKeycode(dpy, sym));
    rest = rest.substr(plus + 1);
  }
  KeySym sym = XStringToKeysym(rest.c_str());
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (!code) {
    printf("xdrive: no key %s\n", rest.c_str());
    return false;
  }
  for (KeyCode m : mods) press(m, true);
  press(code, true);
  press(code, false);
  for (size_t i = mods.size(); i-- > 0;) press(mods[i], false);
  return true;
}

static bool focus(Window w) {
  XRaiseWindow(dpy, w);
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) {
    printf("xdrive: the window is gone\n");
    return false;
  }
  int x, y;
  Window child;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  // The pointer rests inside, so that a program that follows the pointer has the keys too.
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x + a.width / 2, y + a.height / 2, CurrentTime);
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  // What a window manager sends a window that takes the focus itself: wine makes its window the
  // active one only then, and a window that is not active gets no keys from wine.
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False), takeFocus = XInternAtom(dpy, "WM_TAKE_FOCUS", False);
  Atom* list = nullptr;
  int count = 0;
  bool takes = false;
  if (XGetWMProtocols(dpy, w, &list, &count)) {
    for (int i = 0; i < count; i++) takes = takes || list[i] == takeFocus;
    XFree(list);
  }
  if (takes) {
    XEvent e;
    memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)takeFocus;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
  }
  XSync(dpy, False);
  usleep(200 * 1000);
  return true;
}

// XTEST keys go to whichever window has the keyboard focus, not to the one they are meant for: a
// key typed while another window holds the focus is lost to this window.
static bool hasFocus(Window w) {
  Window f;
  int revert;
  XGetInputFocus(dpy, &f, &revert);
  while (f != None && f != PointerRoot) {
    if (f == w) return true;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, f, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    if (f == root) return false;
    f = parent;
  }
  return false;
}

static bool writePng(const char* file, XImage* img, int w, int h) {
  FILE* f = fopen(file, "wb");
  if (!f) {
    printf("xdrive: can't write %s\n", file);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    printf("xdrive: can't write %s\n", file);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(3 * (size_t)w);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      unsigned long p = XGetPixel(img, x, y);
      row[3 * x] = (p & img->red_mask) >> 16;
      row[3 * x + 1] = (p & img->green_mask) >> 8;
      row[3 * x + 2] = p & img->blue_mask;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

// The window's rectangle of the screen (what lies over it included), kept inside the screen.
static bool shot(Window w, const char* file) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) {
    printf("xdrive: the window is gone\n");
    return false;
  }
  int x, y;
  Window child, root = DefaultRootWindow(dpy);
  XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child);
  int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + a.width > sw ? sw : x + a.width, y1 = y + a.height > sh ? sh : y + a.height;
  if (x1 <= x0 || y1 <= y0) {
    printf("xdrive: the window lies off the screen\n");
    return false;
  }
  XImage* img = XGetImage(dpy, root, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!img) {
    printf("xdrive: the screen could not be read\n");
    return false;
  }
  bool ok = writePng(file, img, x1 - x0, y1 - y0);
  XDestroyImage(img);
  if (ok) printf("xdrive: wrote %s (%dx%d)\n", file, x1 - x0, y1 - y0);
  return ok;
}

// Other programs' windows come and go while the tree is read: a window that is gone is no error.
static int ignoreErrors(Display*, XErrorEvent*) { return 0; }

int main(int argc, char** argv) {
  if (argc < 3) {
    printf("usage: zrq-xdrive wait|gone|keys|shot TITLE ...\n");
    return 1;
  }
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    printf("xdrive: no X display\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);
  int ev, er, major, minor;
  if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
    printf("xdrive: the X server has no XTEST extension\n");
    return 1;
  }
  std::string cmd = argv[1];
  const char* title = argv[2];
  if (cmd == "wait" || cmd == "gone") {
    double seconds = argc > 3 ? atof(argv[3]) : 30;
    Window w = waitFor(title, seconds, cmd == "wait");
    if (!w) {
      printf("xdrive: %s window \"%s\" after %.0f s\n", cmd == "wait" ? "no" : "still a", title, seconds);
      return 1;
    }
    if (cmd == "wait") printf("xdrive: window \"%s\" is 0x%lx\n", title, (unsigned long)w);
    return 0;
  }
  Window w = find(title);
  if (!w) {
    printf("xdrive: no window \"%s\"\n", title);
    return 1;
  }
  if (cmd == "keys") {
    if (!focus(w)) return 1;
    for (int i = 3; i < argc; i++) {
      if (!hasFocus(w)) {
        printf("xdrive: \"%s\" does not have the keyboard focus for %s (another window took it)\n", title, argv[i]);
        return 1;
      }
      if (!typeKey(argv[i])) return 1;
      usleep(150 * 1000);
    }
    return 0;
  }
  if (cmd == "shot" && argc > 3) return shot(w, argv[3]) ? 0 : 1;
  printf("xdrive: unknown command %s\n", argv[1]);
  return 1;
}
