#pragma once
// What happens to the entries of one folder while a piece of code runs, in
// the order the system saw it (inotify): files closed after writing, and
// names moved into the folder (a rename into place). Shows the order in
// which a save puts its files in place without any hook in the writer.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace testutil {

struct FolderEvent {
    enum Kind { Written, MovedIn } kind;
    std::string name;

    bool operator==(const FolderEvent& other) const
    {
        return kind == other.kind && name == other.name;
    }
};

// The events of folder while run runs; empty when the folder cannot be
// watched (the caller's expectations then fail).
inline std::vector<FolderEvent> folderEvents(const std::string& folder,
                                             const std::function<void()>& run)
{
    std::vector<FolderEvent> events;
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0)
        return events;
    if (inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ::close(fd);
        return events;
    }
    run();
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)))
                events.push_back({(e->mask & IN_MOVED_TO) ? FolderEvent::MovedIn
                                                          : FolderEvent::Written,
                                  std::string(e->name)});
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    ::close(fd);
    return events;
}

} // namespace testutil
