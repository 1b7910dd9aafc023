// A second X client for end-to-end tests: the top-level windows of the screen, screenshots of a
// window's area written as PNG, and key input through XTEST.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrad_tests {

struct x_window {
  xcb_window_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool override_redirect = false;
};

// An image of a screen area, 0xRRGGBB pixels row by row.
struct screen_image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class x11_client {
 public:
  // On DISPLAY, or on the display named.
  explicit x11_client(const char* display = nullptr);
  ~x11_client();
  x11_client(const x11_client&) = delete;
  x11_client& operator=(const x11_client&) = delete;

  bool connected() const noexcept { return c_ != nullptr; }
  xcb_window_t root() const noexcept { return root_; }
  // The viewable children of the root window, bottom to top; a window manager's frame is given
  // as the program's window in it, with that window's place on the screen.
  std::vector<x_window> viewable_top_levels();
  // The child of the root window that holds `window`: a window manager's frame around it, or
  // the window itself.
  x_window top_level_of(const x_window& window);
  // The part of the window's area that is on the screen.
  screen_image capture(const x_window& window);
  // The bytes of a window property of any type (empty when it is not set).
  std::string property(xcb_window_t window, const char* name);
  // Whether a window manager runs: the window the root names as the manager's names itself (one
  // that has ended leaves the root's name behind).
  bool window_manager_runs();
  // The window's WM_NAME as the program set it (UTF-8); empty when it has none.
  std::string title(const x_window& window);
  // The viewable window with this title, a child of the root or a window manager's client, with
  // its place on the screen.
  std::optional<x_window> find_titled(const std::string& title);
  // Asks for the window to move (a window manager decides), as a desktop tool does.
  void move_window(xcb_window_t window, int x, int y);
  // Asks the window's program to close it (WM_DELETE_WINDOW), as a window manager does for its
  // close button.
  void request_close(xcb_window_t window);
  // Asks the window manager to close the window (_NET_CLOSE_WINDOW), as a task bar does; the
  // manager asks the program in turn.
  void request_close_by_manager(xcb_window_t window);
  // Destroys another client's window, as any client of the display may.
  void destroy(xcb_window_t window);
  // Asks the window manager to maximise the window or to restore it (_NET_WM_STATE), as its title
  // bar's button does.
  void request_maximized(xcb_window_t window, bool maximized);
  // The window that has the keyboard focus (0 when none has it).
  xcb_window_t input_focus();
  // The owner of a selection ("CLIPBOARD", "PRIMARY"), 0 when none.
  xcb_window_t selection_owner(const char* selection);
  // Writes the image as a PNG; false when it could not be written.
  static bool write_png(const screen_image& image, const std::string& path);

  // Presses the keys in order, then releases them in reverse order (X key codes).
  void chord(std::initializer_list<std::uint8_t> codes);
  // Presses or releases one key (X key code), for keys held across other input.
  void key_down(std::uint8_t code);
  void key_up(std::uint8_t code);
  void move_pointer(int x, int y);
  // Where the server has the pointer, on the root window, and whether its left button is down.
  struct pointer_state {
    int x = 0, y = 0;
    bool left_down = false;
  };
  std::optional<pointer_state> pointer();
  // Presses and releases a pointer button (1 left, 3 right) where the pointer is.
  void click(std::uint8_t button);
  void press(std::uint8_t button);
  void release(std::uint8_t button);
  // A client message some client sent to the window manager (through the root window).
  struct manager_message {
    xcb_window_t window = 0;
    xcb_atom_t type = 0;
    std::array<std::uint32_t, 5> data{};
  };
  // Keeps the client messages sent to the window manager from now on.
  void watch_manager_messages();
  // Those kept since watch_manager_messages, in order.
  std::vector<manager_message> manager_messages();
  xcb_atom_t atom(const char* name);

  // Sets (or, when empty, deletes) the desktop's resource database (RESOURCE_MANAGER of the root
  // window), where programs read "Xft.dpi" when they start.
  void set_resources(const std::string& resources);
  // Announces the desktop's work area (_NET_WORKAREA of the root window, one desktop), as a window
  // manager does when a panel comes or goes.
  void set_work_area(int x, int y, int width, int height);

 private:
  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);
  // The window in a window manager's frame that the manager manages (WM_STATE).
  std::optional<x_window> client_in(xcb_window_t frame);
  // A 32-bit client message of `type` about `window`: to the window itself, or to the window
  // manager (through the root window).
  void send_client_message(xcb_window_t window, const char* type, std::array<std::uint32_t, 5> data,
                           bool to_manager);

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  std::vector<manager_message> manager_messages_;
};

}  // namespace zentrad_tests
