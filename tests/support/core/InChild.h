#pragma once
// Work run in a forked child of the test, so that it can drop privileges or take limits that the
// test process keeps. The child returns bytes to the parent through a pipe and ends with _exit,
// running no destructors: the parent owns the window, the folder and the rest.
#include <QByteArray>
#include <functional>
#include <optional>

// Runs prepare, then work, in a child. Nothing when prepare failed or the child did not finish
// within the bound.
std::optional<QByteArray> InChild(const std::function<bool()>& prepare,
                                  const std::function<QByteArray()>& work);
// Runs prepare, then work, in a child, and kills the child with SIGKILL as soon as work calls
// ready: work goes on meanwhile (writing, or running an event loop), so the kill comes in the middle
// of it. True when the child was killed so within the bound; false when it ended by itself, failed
// its prepare or never called ready.
bool KillChildWhenReady(const std::function<bool()>& prepare,
                        const std::function<void(const std::function<void()>& ready)>& work,
                        int timeoutMs = 30000);
// The child first becomes the unprivileged user "nobody", so that permissions hold for it.
std::optional<QByteArray> AsUnprivilegedUser(const std::function<QByteArray()>& work);
// The user and group ids of "nobody".
unsigned NobodyUid();
unsigned NobodyGid();
