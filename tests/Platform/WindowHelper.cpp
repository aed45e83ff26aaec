// A minimal X11 app for the workspace tests: one top-level window that names its process in
// _NET_WM_PID and its machine in WM_CLIENT_MACHINE, shown until the process is ended.
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Interns `name` and waits for the reply; when no reply comes it yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    // xcb allocates the reply and the caller frees it; free on null does nothing.
    free(reply);
    return found;
}

} // namespace

int main() {
    int screenNumber = 0;
    // xcb_connect reads DISPLAY and reports its screen: ":0.1" gives 1.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // Exits with status 1 when no X server accepts the connection, so no window is made.
    if (xcb_connection_has_error(connection))
        return 1;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps the roots iterator forward to the screen that DISPLAY named.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual, 0, nullptr);
    // _NET_WM_PID holds one CARDINAL, so it is written as format 32 with a count of 1.
    const uint32_t process = static_cast<uint32_t>(::getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &process);
    // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
    // terminated even when it is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(std::strlen(host)), host);
    const char title[] = "Window helper";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    // Events are read and thrown away until xcb_wait_for_event returns null on a connection error,
    // which keeps the window shown until then.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection))
        free(event);
    xcb_disconnect(connection);
    return 0;
}
