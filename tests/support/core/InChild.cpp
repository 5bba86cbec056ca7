#include "tests/support/core/InChild.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

std::optional<QByteArray> InChild(const std::function<bool()>& prepare,
                                  const std::function<QByteArray()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        if (!prepare()) ::_exit(2);
        const QByteArray out = work();
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0) ::_exit(3);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    bool finished = false;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            finished = n == 0;
            break;
        }
        out.append(buffer, n);
    }
    ::close(fds[0]);
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

bool KillChildWhenReady(const std::function<bool()>& prepare,
                        const std::function<void(const std::function<void()>& ready)>& work, int timeoutMs)
{
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        if (!prepare()) ::_exit(2);
        const int readyFd = fds[1];
        work([readyFd] {
            if (::write(readyFd, "r", 1) != 1) ::_exit(3);
        });
        ::_exit(0);
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char signal = 0;
    const bool ready = ::poll(&p, 1, timeoutMs) > 0 && ::read(fds[0], &signal, 1) == 1;
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ready && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

unsigned NobodyUid()
{
    const passwd* user = ::getpwnam("nobody");
    return user ? user->pw_uid : 65534;
}

unsigned NobodyGid()
{
    const passwd* user = ::getpwnam("nobody");
    return user ? user->pw_gid : 65534;
}

std::optional<QByteArray> AsUnprivilegedUser(const std::function<QByteArray()>& work)
{
    const uid_t uid = NobodyUid();
    const gid_t gid = NobodyGid();
    return InChild(
        [&] {
            const gid_t groups[] = {gid};
            return ::setgroups(1, groups) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 &&
                   ::geteuid() == uid;
        },
        work);
}
