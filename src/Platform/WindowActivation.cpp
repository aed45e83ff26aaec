// X11 through libxcb, by the Extended Window Manager Hints: the windows the manager lists in
// _NET_CLIENT_LIST name their process in _NET_WM_PID, and a _NET_ACTIVE_WINDOW client message
// to the root window asks the manager to activate one. The connection and every reply are
// awaited against one deadline, so a stalled display costs at most that long.
#include "Platform/WindowActivation.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace Platform::WindowActivation {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(1);
// The source indication of a request made for the user by a pager or task bar.
constexpr uint32_t fromPager = 2;
constexpr uint32_t maximumClients = 16384;
constexpr uint32_t maximumHostNameUnits = 64;

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

bool isWaylandSession() {
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

// xcb_connect waits for the server's greeting as long as it takes (a display socket that
// accepts and never answers holds it for ever), and nothing can interrupt it. It runs on a
// thread of its own, which a caller that stops waiting leaves to close the connection once
// it comes. While such an attempt waits, its display counts as stalled and no other thread
// is spent on it.
class Connector {
public:
    /// The connection to the display that DISPLAY names, or null when it could not be made
    /// before `deadline`.
    static xcb_connection_t* connect(Clock::time_point deadline, int& screenNumber) {
        auto attempt = std::make_shared<Attempt>(qgetenv("DISPLAY"));
        if (isStalled(attempt->display))
            return nullptr;
        try {
            std::thread([attempt] { attempt->run(); }).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        std::unique_lock lock(attempt->mutex);
        if (!attempt->finished.wait_until(lock, deadline, [&] { return attempt->done; })) {
            attempt->abandoned = true;
            setStalled(attempt->display, true);
            return nullptr;
        }
        screenNumber = attempt->screenNumber;
        return attempt->connection;
    }

private:
    struct Attempt {
        explicit Attempt(QByteArray name) : display(std::move(name)) {}

        const QByteArray display;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool abandoned = false;
        xcb_connection_t* connection = nullptr;
        int screenNumber = 0;

        void run() {
            int number = 0;
            xcb_connection_t* made = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &number);
            std::lock_guard guard(mutex);
            if (abandoned) {
                xcb_disconnect(made);
                setStalled(display, false);
                return;
            }
            connection = made;
            screenNumber = number;
            done = true;
            finished.notify_one();
        }
    };

    static bool isStalled(const QByteArray& display) {
        std::lock_guard guard(stalledMutex);
        return stalled.contains(display);
    }

    static void setStalled(const QByteArray& display, bool waiting) {
        std::lock_guard guard(stalledMutex);
        if (waiting)
            stalled.insert(display);
        else
            stalled.erase(display);
    }

    static inline std::mutex stalledMutex;
    static inline std::set<QByteArray> stalled;
};

class Display {
public:
    Display()
        : deadline_(Clock::now() + patience), connection_(Connector::connect(deadline_, screenNumber_)) {}
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display() { xcb_disconnect(connection_); }

    bool usable() const {
        return connection_ && xcb_connection_has_error(connection_) == 0 && root() != XCB_WINDOW_NONE;
    }
    xcb_connection_t* get() const { return connection_; }

    xcb_window_t root() const {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber_ && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        return screens.rem > 0 ? screens.data->root : XCB_WINDOW_NONE;
    }

    /// The reply to request `sequence`; null on an error or once the deadline has passed.
    template <typename T> Reply<T> await(unsigned int sequence) {
        xcb_flush(connection_);
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(connection_, sequence, &reply, &error)) {
                std::free(error);
                return Reply<T>(static_cast<T*>(reply));
            }
            if (!waitForInput())
                return nullptr;
        }
    }

    /// The next event, or null once the deadline has passed.
    Reply<xcb_generic_event_t> nextEvent() {
        xcb_flush(connection_);
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
                return Reply<xcb_generic_event_t>(event);
            if (!waitForInput())
                return nullptr;
        }
    }

    Reply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                             uint32_t units) {
        return await<xcb_get_property_reply_t>(
            xcb_get_property(connection_, 0, window, name, type, 0, units).sequence);
    }

private:
    bool waitForInput() {
        if (xcb_connection_has_error(connection_))
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd input{xcb_get_file_descriptor(connection_), POLLIN, 0};
        return ::poll(&input, 1, static_cast<int>(left)) >= 0 || errno == EINTR;
    }

    int screenNumber_ = 0;
    Clock::time_point deadline_;
    xcb_connection_t* connection_;
};

struct Atoms {
    xcb_atom_t supported = XCB_ATOM_NONE;
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t processIdentifier = XCB_ATOM_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;

    bool complete() const {
        return supported != XCB_ATOM_NONE && clientList != XCB_ATOM_NONE &&
               processIdentifier != XCB_ATOM_NONE && activeWindow != XCB_ATOM_NONE;
    }
};

// Names that no client has interned yet mean no manager follows the hints: none is created.
Atoms existingAtoms(Display& display) {
    const char* names[] = {"_NET_SUPPORTED", "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_ACTIVE_WINDOW"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] =
            xcb_intern_atom(display.get(), 1, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t found[std::size(names)] = {};
    for (size_t i = 0; i < std::size(names); ++i) {
        const auto reply = display.await<xcb_intern_atom_reply_t>(cookies[i].sequence);
        found[i] = reply ? reply->atom : XCB_ATOM_NONE;
    }
    return {found[0], found[1], found[2], found[3]};
}

// The 32-bit values of a property of `type`; empty when it is absent or of another form.
std::vector<uint32_t> values(const Reply<xcb_get_property_reply_t>& reply, xcb_atom_t type) {
    if (!reply || reply->type != type || reply->format != 32)
        return {};
    const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
}

bool managerTakesActivation(Display& display, const Atoms& atoms) {
    const auto supported =
        values(display.property(display.root(), atoms.supported, XCB_ATOM_ATOM, 4096), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), atoms.activeWindow) != supported.end();
}

QByteArray hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QByteArray(name);
}

// A process id is only meaningful on the machine that runs the client: a window whose
// WM_CLIENT_MACHINE names another host is not ours, whatever its _NET_WM_PID says.
bool isLocal(const Reply<xcb_get_property_reply_t>& machine, const QByteArray& localHost) {
    if (!machine || machine->type == XCB_ATOM_NONE)
        return true;
    if (machine->format != 8)
        return false;
    QByteArray name(static_cast<const char*>(xcb_get_property_value(machine.get())),
                    xcb_get_property_value_length(machine.get()));
    while (name.endsWith('\0'))
        name.chop(1);
    return name == localHost;
}

std::optional<xcb_window_t> windowOf(Display& display, const Atoms& atoms,
                                     const std::vector<qint64>& processes) {
    const std::vector<uint32_t> clients = values(
        display.property(display.root(), atoms.clientList, XCB_ATOM_WINDOW, maximumClients), XCB_ATOM_WINDOW);
    // All requests first, then the replies: one round trip for the whole list.
    std::vector<std::pair<unsigned, unsigned>> requests;
    requests.reserve(clients.size());
    for (const xcb_window_t window : clients) {
        requests.emplace_back(
            xcb_get_property(display.get(), 0, window, atoms.processIdentifier, XCB_ATOM_CARDINAL, 0, 1)
                .sequence,
            xcb_get_property(display.get(), 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0,
                             maximumHostNameUnits)
                .sequence);
    }
    const QByteArray localHost = hostName();
    std::optional<xcb_window_t> found;
    for (size_t i = 0; i < clients.size(); ++i) {
        const std::vector<uint32_t> process =
            values(display.await<xcb_get_property_reply_t>(requests[i].first), XCB_ATOM_CARDINAL);
        const auto machine = display.await<xcb_get_property_reply_t>(requests[i].second);
        if (!process.empty() && isLocal(machine, localHost) &&
            std::find(processes.begin(), processes.end(), qint64(process.front())) != processes.end())
            found = clients[i];
    }
    return found;
}

// The server's time now: the time stamp of a change to a property of a window of ours. The
// manager weighs an activation by its time stamp; zero or a made-up one may be refused.
std::optional<xcb_timestamp_t> serverTime(Display& display) {
    const xcb_window_t window = xcb_generate_id(display.get());
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(display.get(), 0, window, display.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    xcb_change_property(display.get(), XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    std::optional<xcb_timestamp_t> time;
    while (const auto event = display.nextEvent()) {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notice->window == window) {
            time = notice->time;
            break;
        }
    }
    xcb_destroy_window(display.get(), window);
    return time;
}

bool requestActivation(Display& display, const Atoms& atoms, xcb_window_t window, xcb_timestamp_t time) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms.activeWindow;
    message.data.data32[0] = fromPager;
    message.data.data32[1] = time;
    message.data.data32[2] = XCB_WINDOW_NONE; // the requester has no active window of its own
    xcb_send_event(display.get(), 0, display.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // A round trip: the server has handled the message once the reply arrives.
    return display.await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(display.get()).sequence) != nullptr;
}

} // namespace

bool activateWindowOf(const std::vector<qint64>& processIdentifiers) {
    if (processIdentifiers.empty() || isWaylandSession())
        return false;
    Display display;
    if (!display.usable())
        return false;
    const Atoms atoms = existingAtoms(display);
    if (!atoms.complete() || !managerTakesActivation(display, atoms))
        return false;
    const auto window = windowOf(display, atoms, processIdentifiers);
    if (!window)
        return false;
    const auto time = serverTime(display);
    return time && requestActivation(display, atoms, *window, *time);
}

} // namespace Platform::WindowActivation
