// Times one start of a program to its first window mapped on the X server:
//
//   startup_probe <window-title> <program> [arguments...]
//
// Watches the root window for mapped children before it starts the program,
// so the time (printed in milliseconds with a fraction) runs from the fork to
// the map of the first top-level window whose title is <window-title>, with
// no polling delay. The program is then terminated (SIGTERM, and SIGKILL when
// it is still running 5 s later). Exit status 1 when no such window appears
// within 30 s.

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long the program has to end after SIGTERM before it is killed, so that
// one that ignores SIGTERM or hangs in its exit cannot hold the probe up.
constexpr std::chrono::seconds kStopGrace(5);

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

std::string Title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
    std::string title;
    if (reply && xcb_get_property_value_length(reply) > 0)
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
            size_t(xcb_get_property_value_length(reply)));
    free(reply);
    return title;
}

// Ends the program and reaps it, within kStopGrace and a moment.
void Stop(pid_t child)
{
    kill(child, SIGTERM);
    const auto giveUp = std::chrono::steady_clock::now() + kStopGrace;
    while (std::chrono::steady_clock::now() < giveUp) {
        // 0 while it runs; the child once reaped, -1 when there is none left.
        if (waitpid(child, nullptr, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s <window-title> <program> [arguments...]\n", argv[0]);
        return 2;
    }
    const std::string wanted = argv[1];

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "no X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t netWmName = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        // The time goes to standard output; what the program prints does not.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDOUT_FILENO);
        execvp(argv[2], argv + 2);
        _exit(127);
    }

    double ms = -1;
    const Clock::time_point giveUp = start + std::chrono::seconds(30);
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (ms < 0 && Clock::now() < giveUp) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const Clock::time_point mapped = Clock::now();
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                std::string title = Title(connection, map->window, netWmName, utf8);
                if (title.empty())
                    title = Title(connection, map->window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
                if (title == wanted && ms < 0)
                    ms = std::chrono::duration<double, std::milli>(mapped - start).count();
            }
            free(event);
        }
        if (ms >= 0 || xcb_connection_has_error(connection))
            break;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "the program ended before its window appeared\n");
            return 1;
        }
        poll(&fd, 1, 100);
    }
    Stop(child);
    xcb_disconnect(connection);
    if (ms < 0)
        return 1;
    printf("%.1f\n", ms);
    return 0;
}
